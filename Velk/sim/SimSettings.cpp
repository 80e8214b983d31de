/*
 * Walks the list as views into the environment's own string, cutting off one item per round, so
 * the bus gets the numbers in list order.
 */
#include "Velk/sim/SimSettings.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "Velk/sim/SimBus.h"

namespace velk::sim {

void plugBoxesFromEnvironment() {
    const char* listed = std::getenv("QX_SIM_BOXES");
    std::string_view rest = listed != nullptr ? listed : "0";
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        while (!item.empty() && item.front() == ' ') {
            item.remove_prefix(1);
        }
        while (!item.empty() && item.back() == ' ') {
            item.remove_suffix(1);
        }
        int device = -1;
        // from_chars stops at the first character it cannot use, so the end check is what rejects
        // "2x"; an empty item gives an error.
        const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), device);
        if (error == std::errc{} && end == item.data() + item.size()) {
            SimBus::instance().plug(device);
        }
    }
}

}  // namespace velk::sim
