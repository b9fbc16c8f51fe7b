// The benchmark workload: the documents in bench/workload and its public/
// folder, sorted by path.
#pragma once

#include <algorithm>
#include <dirent.h>
#include <string>
#include <vector>

namespace workload {

inline std::string directory() { return std::string(TESSEL_SOURCE_DIR) + "/bench/workload"; }

inline std::vector<std::string> files() {
    std::vector<std::string> found;
    // Just these two folders are listed, without descending further, and one that cannot be opened
    // adds nothing.
    for (std::string sub : {"", "/public"}) {
        std::string dir = directory() + sub;
        if (DIR *d = opendir(dir.c_str())) {
            while (dirent *e = readdir(d)) {
                std::string n = e->d_name;
                // The length test keeps the subtraction from wrapping and leaves out a file named
                // just ".svg".
                if (n.size() > 4 && n.compare(n.size() - 4, 4, ".svg") == 0)
                    found.push_back(dir + "/" + n);
            }
            closedir(d);
        }
    }
    // readdir gives no particular order.
    std::sort(found.begin(), found.end());
    return found;
}

// "dir/name.svg" -> "name"
inline std::string baseName(const std::string &path) {
    // Without a slash rfind returns npos, and adding 1 wraps to 0, so the whole path is kept.
    std::string n = path.substr(path.rfind('/') + 1);
    return n.substr(0, n.size() - 4);
}

}  // namespace workload
