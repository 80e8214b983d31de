// The caller-number decode against any record: it never reads past the record it is given
// (AddressSanitizer), gives 1 or -2, and a text that ends inside its room and holds only what
// the record's form allows.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzSupport.h"
#include "Velk/line/CallerNumber.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* record, std::size_t size) {
    using namespace velk::line;
    using velk::fuzz::require;
    char out[kCallerTextSize];
    std::memset(out, 0x7E, sizeof out);
    const int result = decodeCallerNumber(record, size, out);
    require(result == 1 || result == -2);
    const void* end = std::memchr(out, 0, sizeof out);
    require(end != nullptr);
    const std::size_t length = static_cast<const char*>(end) - out;
    require(result == 1 || length == 0);
    const bool held = size >= 2 && record[0] == 1;
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        require(!held || record[1] != kCallerDtmf || (c >= '0' && c <= '9'));
        require(!held || record[1] != kCallerMultiple || c < 0x80);
    }
    return 0;
}
