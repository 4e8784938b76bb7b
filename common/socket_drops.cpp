#include "common/socket_drops.h"

#ifndef _WIN32
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#endif

namespace talvek {

#ifdef _WIN32

long udp_socket_drops(unsigned short) { return -1; }

#else

long udp_socket_drops(unsigned short port) {
    std::ifstream table("/proc/net/udp");
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ":%04X", port);
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ref pointer drops
        std::istringstream fields(line);
        std::string field[13];
        for (auto& f : field) fields >> f;
        if (field[1].size() > 5 && field[1].ends_with(suffix)) return std::stol(field[12]);
    }
    return -1;
}

#endif

}  // namespace talvek
