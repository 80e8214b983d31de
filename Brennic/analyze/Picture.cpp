/*
 * Renders the gathered signal columns and the events of a report into one PNG through a cairo
 * image surface. Painter's constructor stacks the panels from top to bottom and derives the
 * picture size from them; paint() then draws background, title, waveform, spectrogram, lanes and
 * axis in that order and writes the file. Time becomes a horizontal position in x(), one pixel per
 * overview column, so bars, guide lines and ticks line up with the signal. Guide lines cross the
 * signal panels, so the lanes come after these. Colour, font size and line width live in the
 * shared cairo context and carry over from one step to the next.
 */
#include "Brennic/analyze/Picture.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace brennic::analyze {

namespace {

constexpr double kLeft = 78, kRight = 16, kTitle = 34;
constexpr double kWaveHeight = 160, kGap = 8;
constexpr int kBinScale = 2;  // pixels per spectrogram bin
// 128 bins at 2 pixels make the panel 256 pixels high, so 1 kHz takes 64 pixels.
constexpr double kSpectrumHeight = Overview::kBins * kBinScale;
constexpr double kLaneHeight = 26;
constexpr double kAxisHeight = 30;
// The spectrogram's colours span these levels per bin.
constexpr double kFloorDbm0 = -90, kTopDbm0 = -10;

// The values index kLaneNames and labelEnd_ and set a lane's height in the picture. A new lane
// goes before laneCount and needs its name at the same place in kLaneNames.
enum Lane { ringLane, callerIdLane, toneLane, keyLane, laneCount };
constexpr std::array<const char*, laneCount> kLaneNames = {"ring", "caller ID", "450 Hz", "keys"};

struct Rgb {
    double r, g, b;
};
constexpr Rgb kRingColour{0.85, 0.45, 0.05};
constexpr Rgb kCallerIdColour{0.10, 0.55, 0.15};
constexpr Rgb kBadColour{0.85, 0.10, 0.10};
constexpr Rgb kToneColour{0.15, 0.35, 0.85};
constexpr Rgb kKeyColour{0.55, 0.20, 0.65};

// Dark blue through purple and orange to pale yellow.
std::uint32_t heat(double level) {
    constexpr std::array<Rgb, 5> stops = {Rgb{0.0, 0.0, 0.08}, Rgb{0.25, 0.05, 0.45},
                                          Rgb{0.75, 0.15, 0.35}, Rgb{0.98, 0.55, 0.10},
                                          Rgb{1.0, 1.0, 0.75}};
    // Runs from 0 to 4 over the five stops: -50 dBm0 gives 40 / 80 * 4 = 2, exactly the third
    // stop, and -40 gives 2.5, halfway to the fourth.
    const double x =
        std::clamp((level - kFloorDbm0) / (kTopDbm0 - kFloorDbm0), 0.0, 1.0) * (stops.size() - 1);
    // At the top level x is 4; holding i at 3 keeps i + 1 inside the array, and f = 1 then yields
    // the last stop.
    const auto i = std::min<size_t>(static_cast<size_t>(x), stops.size() - 2);
    const double f = x - static_cast<double>(i);
    auto mix = [&](double a, double b) {
        return static_cast<std::uint32_t>(std::lround(255 * (a + (b - a) * f)));
    };
    // Red, green and blue from the high byte down in a native 32-bit word, the pixel layout of
    // CAIRO_FORMAT_RGB24.
    return mix(stops[i].r, stops[i + 1].r) << 16 | mix(stops[i].g, stops[i + 1].g) << 8 |
           mix(stops[i].b, stops[i + 1].b);
}

// The pattern must hold exactly one conversion, for a double; text past 63 characters is cut.
std::string format(const char* pattern, double a) {
    char buf[64];
    std::snprintf(buf, sizeof buf, pattern, a);
    return buf;
}

std::string clock(double seconds) {
    if (seconds < 60) {
        return format(seconds == std::floor(seconds) ? "%.0f s" : "%.1f s", seconds);
    }
    // From a minute on the fraction is dropped and minutes are not folded into hours: 3725.8 gives
    // "62:05".
    const int whole = static_cast<int>(seconds);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d:%02d", whole / 60, whole % 60);
    return buf;
}

class Painter {
public:
    Painter(const Overview& overview, const Report& report) : overview_(overview), report_(report) {
        // The constants add up to a spectrogram at 202, lanes at 466, the axis at 570 and a height
        // of 600; 1000 columns make the picture 1094 pixels wide.
        width_ = kLeft + overview.columns() + kRight;
        waveTop_ = kTitle;
        spectrumTop_ = waveTop_ + kWaveHeight + kGap;
        lanesTop_ = spectrumTop_ + kSpectrumHeight + kGap;
        axisTop_ = lanesTop_ + static_cast<int>(laneCount) * kLaneHeight;
        height_ = axisTop_ + kAxisHeight;
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width_),
                                              static_cast<int>(height_));
        cr_ = cairo_create(surface_);
        cairo_select_font_face(cr_, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                               CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr_, 11);
    }
    ~Painter() {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    // A copy would release the same surface and context a second time.
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    std::string paint(const std::string& path) {
        cairo_set_source_rgb(cr_, 1, 1, 1);
        cairo_paint(cr_);
        title();
        waveform();
        spectrogram();
        lanes();
        axis();
        cairo_surface_flush(surface_);
        // A surface that could not be created still exists as an inert object carrying its error,
        // and the write returns that status, so the failure is reported here.
        const cairo_status_t status = cairo_surface_write_to_png(surface_, path.c_str());
        if (status != CAIRO_STATUS_SUCCESS) {
            return "cannot write the picture " + path + ": " + cairo_status_to_string(status);
        }
        return {};
    }

private:
    // With 800 samples per column a column lasts 0.1 s, and 12 s lands at 78 + 120 = 198. Times
    // are not clamped to the panel.
    double x(double seconds) const { return kLeft + seconds / overview_.secondsPerColumn(); }

    void colour(const Rgb& c, double alpha = 1) {
        cairo_set_source_rgba(cr_, c.r, c.g, c.b, alpha);
    }

    // The position is the left end of the text's baseline, not its top corner, hence the offsets
    // callers add to a panel's top.
    void text(double tx, double ty, const std::string& s) {
        cairo_move_to(cr_, tx, ty);
        cairo_show_text(cr_, s.c_str());
    }
    // Measures with the font size set at the moment, and takes the advance rather than the inked
    // width, so the result is where following text would start.
    double textWidth(const std::string& s) {
        cairo_text_extents_t e;
        cairo_text_extents(cr_, s.c_str(), &e);
        return e.x_advance;
    }

    void title() {
        std::string line = report_.file.path + "  " + clock(report_.file.seconds) + ", " +
                           std::to_string(report_.calls.size()) + " call(s)";
        // The numbers heard, each once; a long recording lists the first few.
        constexpr size_t kMaxNumbers = 4;
        std::vector<std::string> numbers;
        for (const Call& call : report_.calls) {
            for (const CallerId& id : call.callerIds) {
                if (id.checksum != CallerId::Checksum::bad && !id.number.empty() &&
                    std::find(numbers.begin(), numbers.end(), id.number) == numbers.end()) {
                    numbers.push_back(id.number);
                }
            }
        }
        for (size_t i = 0; i < numbers.size() && i < kMaxNumbers; ++i) {
            line += (i == 0 ? ": " : ", ") + numbers[i];
        }
        // Collecting goes on past the limit, so the size tells whether some were left out: five
        // different numbers print four and the dots.
        if (numbers.size() > kMaxNumbers) {
            line += ", ...";
        }
        cairo_set_source_rgb(cr_, 0, 0, 0);
        cairo_set_font_size(cr_, 14);
        text(kLeft, 22, line);
        // Lane labels and their measured widths rely on this size being restored.
        cairo_set_font_size(cr_, 11);
    }

    void panelLabel(double top, const char* label) {
        cairo_set_source_rgb(cr_, 0.2, 0.2, 0.2);
        text(6, top + 14, label);
    }

    void waveform() {
        const double mid = waveTop_ + kWaveHeight / 2;
        // Full scale reaches 78 pixels from the middle, 2 short of the panel's edge; a sample of
        // 16384 reaches 39.
        const double scale = (kWaveHeight / 2 - 2) / 32768.0;
        cairo_set_source_rgb(cr_, 0.95, 0.95, 0.97);
        cairo_rectangle(cr_, kLeft, waveTop_, overview_.columns(), kWaveHeight);
        cairo_fill(cr_);
        cairo_set_source_rgb(cr_, 0.1, 0.2, 0.5);
        cairo_set_line_width(cr_, 1);
        for (int c = 0; c < overview_.columns(); ++c) {
            const double cx = kLeft + c + 0.5;
            // The half pixel added at both ends keeps a column visible when its low and high are
            // equal, as in silence.
            cairo_move_to(cr_, cx, mid - overview_.high(c) * scale - 0.5);
            cairo_line_to(cr_, cx, mid - overview_.low(c) * scale + 0.5);
        }
        cairo_stroke(cr_);
        panelLabel(waveTop_, "waveform");
    }

    void spectrogram() {
        const int columns = overview_.columns();
        cairo_surface_t* image =
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, columns, Overview::kBins);
        // Cairo wants a flush before its pixels are written directly and mark_dirty afterwards, or
        // it may work from stale data.
        cairo_surface_flush(image);
        unsigned char* data = cairo_image_surface_get_data(image);
        // Rows may be padded, so they are addressed by the stride in bytes, not by the column
        // count.
        const int stride = cairo_image_surface_get_stride(image);
        for (int bin = 0; bin < Overview::kBins; ++bin) {
            // Low frequencies at the bottom.
            auto* row = reinterpret_cast<std::uint32_t*>(
                data + static_cast<size_t>(Overview::kBins - 1 - bin) * stride);
            for (int c = 0; c < columns; ++c) {
                row[c] = heat(overview_.power(c, bin));
            }
        }
        cairo_surface_mark_dirty(image);
        cairo_save(cr_);
        cairo_translate(cr_, kLeft, spectrumTop_);
        cairo_scale(cr_, 1, kBinScale);
        cairo_set_source_surface(cr_, image, 0, 0);
        // Applies to the current source, so it must follow cairo_set_source_surface. Nearest keeps
        // bins as sharp 2-pixel blocks where smoothing would blend neighbours.
        cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
        cairo_paint(cr_);
        cairo_restore(cr_);
        cairo_surface_destroy(image);
        cairo_set_source_rgb(cr_, 0.2, 0.2, 0.2);
        for (int khz = 0; khz <= 4; ++khz) {
            const double y = spectrumTop_ + kSpectrumHeight - khz * kSpectrumHeight / 4;
            // The clamp keeps the outer labels within the panel: 4 kHz moves from 4 to 10 pixels
            // below the top, 0 kHz from 260 to 256.
            text(kLeft - 34, std::clamp(y + 4, spectrumTop_ + 10, spectrumTop_ + kSpectrumHeight),
                 std::to_string(khz) + " kHz");
        }
        panelLabel(spectrumTop_ + 20, "spectrum");
    }

    // A bar in a lane with an optional label after it, skipped where it would overlap the
    // lane's previous label.
    void mark(int lane, double start, double end, const Rgb& c, const std::string& label) {
        const double top = lanesTop_ + lane * kLaneHeight + 4;
        const double x0 = x(start);
        // Short events stay visible: at 0.1 s per column a 50 ms key would be half a pixel wide.
        const double w = std::max(2.0, x(end) - x0);
        colour(c);
        cairo_rectangle(cr_, x0, top, w, 8);
        cairo_fill(cr_);
        // labelEnd_ starts at 0, so a lane's first label is drawn. The bar is drawn even when its
        // label is skipped. The test fits events that reach a lane in order of their start.
        if (!label.empty() && x0 >= labelEnd_[lane]) {
            text(x0, top + 19, label);
            labelEnd_[lane] = x0 + textWidth(label) + 6;
        }
    }

    // A thin line through the waveform and the spectrogram where caller identification starts.
    void guide(double start, const Rgb& c) {
        colour(c, 0.8);
        cairo_set_line_width(cr_, 1);
        const double gx = std::floor(x(start)) + 0.5;
        cairo_move_to(cr_, gx, waveTop_);
        cairo_line_to(cr_, gx, lanesTop_);
        cairo_stroke(cr_);
    }

    void lanes() {
        for (int lane = 0; lane < laneCount; ++lane) {
            const double top = lanesTop_ + lane * kLaneHeight;
            // The backgrounds are opaque, so they are filled before the marks go on top.
            cairo_set_source_rgb(cr_, lane % 2 ? 1.0 : 0.96, lane % 2 ? 1.0 : 0.96,
                                 lane % 2 ? 1.0 : 0.96);
            cairo_rectangle(cr_, kLeft, top, overview_.columns(), kLaneHeight);
            cairo_fill(cr_);
            cairo_set_source_rgb(cr_, 0.2, 0.2, 0.2);
            text(6, top + 16, kLaneNames[lane]);
        }
        for (const Call& call : report_.calls) {
            int n = 0;
            for (const Burst& ring : call.rings) {
                mark(ringLane, ring.start, ring.end, kRingColour,
                     n++ == 0 ? std::to_string(call.rings.size()) + " rings" : "");
            }
            for (const CallerId& id : call.callerIds) {
                // A checksum of none, as DTMF has, is drawn like a good one.
                const bool bad = id.checksum == CallerId::Checksum::bad;
                const std::string label = bad ? "BAD checksum"
                                              : (id.number.empty() ? "no number" : id.number) +
                                                    " (" + id.modulation + ")";
                guide(id.start, bad ? kBadColour : kCallerIdColour);
                mark(callerIdLane, id.start, id.end, bad ? kBadColour : kCallerIdColour, label);
            }
        }
        for (const ToneRun& run : report_.toneRuns) {
            int n = 0;
            // Mean on and off times in milliseconds, such as "busy tone 350/350 ms"; a run without
            // a gap between bursts shows the on time alone.
            const std::string label =
                run.kind + " " + format("%.0f", run.cadence.onMean * 1000) +
                (run.cadence.offCount > 0 ? "/" + format("%.0f", run.cadence.offMean * 1000)
                                          : std::string()) +
                " ms";
            for (const Burst& b : run.bursts) {
                mark(toneLane, b.start, b.end, kToneColour, n++ == 0 ? label : "");
            }
        }
        for (const KeyTone& key : report_.keyTones) {
            mark(keyLane, key.start, key.end, kKeyColour, std::string(1, key.key));
        }
    }

    void axis() {
        const double total = overview_.columns() * overview_.secondsPerColumn();
        constexpr std::array<double, 17> steps = {0.1, 0.2, 0.5, 1,   2,   5,    10,   15,  30,
                                                  60,  120, 300, 600, 900, 1800, 3600, 7200};
        double step = steps.back();
        for (double s : steps) {
            // Takes the shortest step that puts ticks at least 90 pixels apart: at 0.1 s per
            // column 5 s gives 50 and 10 s gives 100, so 10 s. If none fits, 7200 s stays.
            if (s / overview_.secondsPerColumn() >= 90) {
                step = s;
                break;
            }
        }
        cairo_set_source_rgb(cr_, 0.2, 0.2, 0.2);
        cairo_set_line_width(cr_, 1);
        // The small slack keeps a tick at the right edge when rounding pushes t just past the
        // total.
        for (double t = 0; t <= total + 1e-9; t += step) {
            const double tx = std::floor(x(t)) + 0.5;
            cairo_move_to(cr_, tx, axisTop_);
            cairo_line_to(cr_, tx, axisTop_ + 5);
            cairo_stroke(cr_);
            text(tx - 8, axisTop_ + 18, clock(t));
        }
    }

    // Held by reference, so both must outlive the painter.
    const Overview& overview_;
    const Report& report_;
    double width_, height_, waveTop_, spectrumTop_, lanesTop_, axisTop_;
    std::array<double, laneCount> labelEnd_ = {};
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

}  // namespace

std::string drawPicture(const Overview& overview, const Report& report, const std::string& path) {
    // The temporary painter releases its cairo objects once paint() has returned.
    return Painter(overview, report).paint(path);
}

}  // namespace brennic::analyze

#if defined(__SANITIZE_ADDRESS__)
// cairo's text goes through fontconfig, which keeps its configuration and font list for the
// life of the process and frees them only when asked (FcFini, unsafe while another thread may
// draw). LeakSanitizer would call that a leak in every program that draws a picture; this
// hook, read by the sanitizer runtime, exempts fontconfig's own allocations and nothing else.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif
