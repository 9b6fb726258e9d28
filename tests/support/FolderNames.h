#pragma once
// Every name in a folder and in its folders, links not followed, so that a
// test sees anything left behind at any depth.

#include <filesystem>
#include <set>
#include <string>

inline std::set<std::string> folder_names(const std::string &dir,
                                          const std::string &prefix = std::string())
{
    std::set<std::string> out;
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        const std::string name = prefix + e.path().filename().string();
        out.insert(name);
        if (e.symlink_status().type() == std::filesystem::file_type::directory)
            for (const std::string &inner : folder_names(e.path().string(), name + "/"))
                out.insert(inner);
    }
    return out;
}
