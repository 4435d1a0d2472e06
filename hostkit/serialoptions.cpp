/*
 * Scans a settings text word by word for the DTR option and its value.
 */
#include "hostkit/serialoptions.h"

#include <sstream>
#include <string>

namespace SerialOptions {

int dtrRequest(const char* settings) {
    if (settings == nullptr) return -1;
    std::istringstream words{std::string(settings)};
    std::string word;
    int request = -1;
    while (words >> word) {
        if (word != "-DTR_CONTROL") continue;
        std::string value;
        if (!(words >> value)) break;
        // Another value leaves the earlier request standing: "-DTR_CONTROL 1 -DTR_CONTROL 7" gives
        // 1.
        if (value == "1")
            request = 1;
        else if (value == "0")
            request = 0;
    }
    return request;
}

}  // namespace SerialOptions
