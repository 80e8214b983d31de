/*
 * Opens a WAV file at the one accepted sample rate and hands out its sound as blocks of 16-bit
 * mono samples. open() checks the path, lets libsndfile parse the header, and compares the
 * declared chunk sizes with those of an unfinished recording; depending on that it keeps this
 * reader or reopens the file as raw A-law behind the header. Either way the result is an SNDFILE
 * in Handle, so next() need not know which route was taken. Callers repeat next() until it returns
 * an empty span, at which point the file is closed and a read failure, if there was one, is in
 * readError_.
 */
#include "Brennic/analyze/SoundFile.h"

#include <sndfile.h>
#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace brennic::analyze {

namespace {

// The sizes the device library writes into the header when a recording starts, and rewrites
// with the real ones when the recording ends normally. A file that still carries them belongs
// to a recording whose sound pipe failed: its sound runs to the end of the file, past the size
// the header claims.
constexpr sf_count_t kProvisionalRiffSize = 16376;
constexpr sf_count_t kProvisionalDataSize = 2016;
constexpr sf_count_t kLibraryHeaderSize = 48;
// With this format chunk the header adds up to 48 bytes: 12 for RIFF, its size and WAVE, 8 + 20
// for the format chunk, and 8 for the data chunk's id and size.
constexpr sf_count_t kLibraryFormatChunkSize = 20;

// The declared size of a chunk as libsndfile saw it in the header, or -1.
sf_count_t chunkSize(SNDFILE* file, const char* id) {
    SF_CHUNK_INFO query{};
    // Chunk ids are four characters without a terminator, so the blank in "fmt " counts.
    std::memcpy(query.id, id, 4);
    query.id_size = 4;
    // The iterator belongs to the SNDFILE and goes with it, so it is not released here.
    SF_CHUNK_ITERATOR* it = sf_get_chunk_iterator(file, &query);
    if (it == nullptr) {
        return -1;
    }
    SF_CHUNK_INFO found{};
    if (sf_get_chunk_size(it, &found) != SF_ERR_NO_ERROR) {
        return -1;
    }
    return found.datalen;
}

// Bytes per sample of the encodings whose data size follows from the sample count; 0 for the
// block-coded ones (ADPCM, GSM), where a cut-off file cannot be told from the sizes.
int bytesPerSample(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ALAW:
        case SF_FORMAT_ULAW:
            return 1;
        case SF_FORMAT_PCM_16:
            return 2;
        case SF_FORMAT_PCM_24:
            return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 4;
        case SF_FORMAT_DOUBLE:
            return 8;
        // With 0 open() skips its comparison of sizes.
        default:
            return 0;
    }
}

std::string encodingName(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_ALAW:
            return "A-law";
        case SF_FORMAT_ULAW:
            return "u-law";
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_S8:
            return "8-bit PCM";
        case SF_FORMAT_PCM_16:
            return "16-bit PCM";
        case SF_FORMAT_PCM_24:
            return "24-bit PCM";
        case SF_FORMAT_PCM_32:
            return "32-bit PCM";
        case SF_FORMAT_FLOAT:
            return "32-bit float";
        case SF_FORMAT_DOUBLE:
            return "64-bit float";
        // Reached by the same encodings for which bytesPerSample() gives 0.
        default:
            return "coded";
    }
}

// libsndfile also opens other containers, such as AIFF and FLAC; open() turns them away with this
// test.
bool isWav(int format) {
    const int major = format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64;
}

// libsndfile's virtual I/O over a part of a file: from a start offset to the physical end. Lets
// libsndfile read the sound of a provisional-header recording as raw A-law.
struct FilePart {
    // Positions seen by libsndfile count from start: with start at 48, byte 148 of the file is
    // position 100.
    std::FILE* file = nullptr;
    sf_count_t start = 0;
    sf_count_t length = 0;

    static sf_count_t size(void* self) { return static_cast<FilePart*>(self)->length; }
    static sf_count_t seek(sf_count_t offset, int whence, void* self) {
        auto* part = static_cast<FilePart*>(self);
        sf_count_t base = 0;
        if (whence == SEEK_CUR) {
            base = tell(self);
        } else if (whence == SEEK_END) {
            base = part->length;
        }
        // The base stays 0 for SEEK_SET; adding start turns the position into one in the real
        // file.
        fseeko(part->file, static_cast<off_t>(part->start + base + offset), SEEK_SET);
        // Asks for the actual position, so a seek that failed does not report the requested one.
        return tell(self);
    }
    static sf_count_t read(void* out, sf_count_t count, void* self) {
        auto* part = static_cast<FilePart*>(self);
        return static_cast<sf_count_t>(std::fread(out, 1, static_cast<size_t>(count), part->file));
    }
    // The callback table has a place for writing, but the part is opened for reading.
    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell(void* self) {
        auto* part = static_cast<FilePart*>(self);
        return static_cast<sf_count_t>(ftello(part->file)) - part->start;
    }
};

}  // namespace

struct SoundFile::Handle {
    SNDFILE* file = nullptr;
    // Its address is given to libsndfile as user data, so it must stay in place while file is
    // open.
    FilePart part;
    SF_VIRTUAL_IO io{&FilePart::size, &FilePart::seek, &FilePart::read, &FilePart::write,
                     &FilePart::tell};

    ~Handle() { close(); }
    void close() {
        // The SNDFILE goes first because it may still use the FILE through the callbacks. Clearing
        // both pointers lets next() close early and the destructor call this again without effect.
        if (file != nullptr) {
            sf_close(file);
            file = nullptr;
        }
        if (part.file != nullptr) {
            std::fclose(part.file);
            part.file = nullptr;
        }
    }
};

// Defined here because destroying the handle needs the complete Handle type.
SoundFile::~SoundFile() = default;

std::unique_ptr<SoundFile> SoundFile::open(const std::string& path, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        error = path + ": no such file";
        return nullptr;
    }
    // Turns away directories, and also pipes, on which opening could block.
    if (!fs::is_regular_file(status)) {
        error = path + ": not a regular file";
        return nullptr;
    }
    const auto fileSize = static_cast<sf_count_t>(fs::file_size(path, ec));
    if (ec) {
        error = path + ": cannot read its size: " + ec.message();
        return nullptr;
    }
    if (fileSize == 0) {
        error = path + ": the file is empty";
        return nullptr;
    }

    std::unique_ptr<SoundFile> sound(new SoundFile);
    // From here on an early return closes whatever is open through Handle's destructor.
    sound->handle_ = std::make_unique<Handle>();
    Handle& handle = *sound->handle_;
    SF_INFO info{};
    {
        // libsndfile keeps the reason of a failed open in one place for the whole process.
        static std::mutex openLock;
        std::lock_guard lock(openLock);
        handle.file = sf_open(path.c_str(), SFM_READ, &info);
        if (handle.file == nullptr) {
            // With a null handle sf_strerror reads that shared reason, so the text is fetched
            // before the lock is released.
            error = path + ": not a readable WAV file (" + sf_strerror(nullptr) + ")";
            return nullptr;
        }
    }
    if (!isWav(info.format)) {
        error = path + ": not a WAV file";
        return nullptr;
    }
    // Nothing here resamples, so another rate is refused.
    if (info.samplerate != kSampleRate) {
        error = path + ": sampled at " + std::to_string(info.samplerate) +
                " Hz; line recordings are 8000 Hz";
        return nullptr;
    }

    FileFacts& facts = sound->facts_;
    facts.path = path;
    facts.sampleRate = info.samplerate;
    facts.channels = info.channels;
    // The sizes must be read now, as the branch for unfinished recordings closes this SNDFILE.
    const sf_count_t riffSize = chunkSize(handle.file, "RIFF");
    const sf_count_t dataSize = chunkSize(handle.file, "data");
    const bool libraryLayout = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_ALAW &&
                               info.channels == 1 &&
                               chunkSize(handle.file, "fmt ") == kLibraryFormatChunkSize;
    facts.layout = libraryLayout ? "A-law WAV with 48-byte header"
                                 : "WAV, " + encodingName(info.format) + ", " +
                                       std::to_string(info.channels) + " channel(s)";

    // Both sizes must match exactly and the file must exceed 48 + 2016 = 2064 bytes; at exactly
    // 2064 the data size is true and the ordinary reader serves.
    const bool provisional = libraryLayout && riffSize == kProvisionalRiffSize &&
                             dataSize == kProvisionalDataSize &&
                             fileSize > kLibraryHeaderSize + kProvisionalDataSize;
    if (provisional) {
        // Read everything after the header as A-law, through libsndfile's raw reader.
        handle.close();
        handle.part.file = std::fopen(path.c_str(), "rb");
        if (handle.part.file == nullptr) {
            error = path + ": cannot open: " + std::strerror(errno);
            return nullptr;
        }
        handle.part.start = kLibraryHeaderSize;
        // A-law mono takes one byte per sample, so a file of 10048 bytes yields 10000 samples, or
        // 1.25 s.
        handle.part.length = fileSize - kLibraryHeaderSize;
        // Raw sound has no header to describe it, so libsndfile takes rate, channels and encoding
        // from info; what the first open left there is cleared.
        info = SF_INFO{};
        info.samplerate = kSampleRate;
        info.channels = 1;
        info.format = SF_FORMAT_RAW | SF_FORMAT_ALAW;
        handle.file = sf_open_virtual(&handle.io, SFM_READ, &info, &handle.part);
        if (handle.file == nullptr) {
            error = path + ": cannot read its sound";
            return nullptr;
        }
        facts.notes.push_back(
            "the header still holds the sizes written when the recording started: the "
            "recording did not end normally; all " +
            std::to_string(info.frames) + " bytes after the header were analysed");
    } else {
        const int width = bytesPerSample(info.format);
        // A 16-bit mono header announcing 80000 bytes over 30000 stored frames, 60000 bytes, is
        // refused. A missing data chunk gives -1 and passes.
        if (width > 0 && dataSize > info.frames * info.channels * width) {
            error = path + ": cut short: the header announces " + std::to_string(dataSize) +
                    " bytes of sound, the file holds " +
                    std::to_string(info.frames * info.channels * width);
            return nullptr;
        }
    }
    // info comes from whichever open ran last, so this covers both routes.
    if (info.frames <= 0) {
        error = path + ": no sound after the header";
        return nullptr;
    }
    facts.frames = info.frames;
    facts.seconds = static_cast<double>(info.frames) / kSampleRate;
    // A short file with many channels would otherwise cost a whole block of every channel.
    sound->blockFrames_ = static_cast<size_t>(std::min<sf_count_t>(kBlockFrames, info.frames));
    // Room for one value per channel and frame: a block of 400 stereo frames takes 800.
    sound->interleaved_.resize(sound->blockFrames_ * info.channels);
    if (info.channels > 1) {
        sound->mono_.resize(sound->blockFrames_);
    }
    return sound;
}

// The span points into a buffer of this object and holds until the next call overwrites it.
std::span<const std::int16_t> SoundFile::next() {
    // After the end or a failure, further calls keep returning an empty span.
    if (handle_->file == nullptr) {
        return {};
    }
    const int channels = facts_.channels;
    // Counts frames, not single values, and converts the file's encoding to 16 bits.
    const sf_count_t got =
        sf_readf_short(handle_->file, interleaved_.data(), static_cast<sf_count_t>(blockFrames_));
    if (got <= 0) {
        // The end of the sound and a failure both give no frames; the error code tells them apart
        // and must be read before the handle is closed.
        if (sf_error(handle_->file) != SF_ERR_NO_ERROR) {
            readError_ = facts_.path + ": read failed: " + sf_strerror(handle_->file);
        }
        handle_->close();
        return {};
    }
    const auto frames = static_cast<size_t>(got);
    // Mono sound is handed out directly, without a copy.
    if (channels == 1) {
        return {interleaved_.data(), frames};
    }
    for (size_t i = 0; i < frames; ++i) {
        int sum = 0;
        for (int c = 0; c < channels; ++c) {
            sum += interleaved_[i * channels + c];
        }
        // The mean stays within 16 bits where the sum might not; division rounds towards zero, so
        // 1000 and 501 give 750.
        mono_[i] = static_cast<std::int16_t>(sum / channels);
    }
    return {mono_.data(), frames};
}

}  // namespace brennic::analyze
