// A box root of its own under /tmp for each test, with the folders the test names, and helpers
// to put, read and list its files by box path.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

class BoxRootTest : public ::testing::Test {
protected:
    explicit BoxRootTest(std::vector<std::string> folders) : folders(std::move(folders)) {}

    void SetUp() override {
        char tmpl[] = "/tmp/qelbox-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        rootDir = tmpl;
        setenv("QEL_ROOT", rootDir.c_str(), 1);
        for (const std::string& f : folders) ASSERT_EQ(mkdir(real(f).c_str(), 0755), 0) << f;
    }
    void TearDown() override {
        ::system(("rm -rf '" + rootDir + "'").c_str());
        unsetenv("QEL_ROOT");
    }

    std::string real(const std::string& boxPath) const { return rootDir + boxPath; }
    void put(const std::string& boxPath, const std::string& content) const {
        std::ofstream f(real(boxPath), std::ios::binary | std::ios::trunc);
        f << content;
    }
    bool exists(const std::string& boxPath) const {
        struct stat st;
        return stat(real(boxPath).c_str(), &st) == 0;
    }
    std::string get(const std::string& boxPath) const {
        std::ifstream f(real(boxPath), std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    // Every name in the box folder, but "." and "..".
    std::vector<std::string> entries(const std::string& boxDir) const {
        std::vector<std::string> out;
        DIR* d = opendir(real(boxDir).c_str());
        if (!d) return out;
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") out.push_back(n);
        }
        closedir(d);
        return out;
    }

    std::string rootDir;

private:
    std::vector<std::string> folders;
};
