// Shared fixtures of the input tests: temporary files, gzip compression and
// the resource functions of a parser reading through a ResourceStream.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <string>

#include "xml/stream.h"

namespace testinput {

inline std::u16string wide(const std::string &ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// gzip-compressed form of `bytes` (one member).
inline std::string gzipOf(const std::string &bytes, int level = 6) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
    z.next_in = (Bytef *)bytes.data();
    z.avail_in = (uInt)bytes.size();
    z.next_out = (Bytef *)&out[0];
    z.avail_out = (uInt)out.size();
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A fresh directory per test, removed with its files afterwards.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/tessel-input-XXXXXX";
        if (mkdtemp(tmpl)) dir_ = tmpl;
    }
    ~TempDir() {
        if (!dir_.empty()) {
            std::string cmd = "rm -rf '" + dir_ + "'";
            if (system(cmd.c_str()) != 0) perror("rm");
        }
    }
    std::u16string write(const std::string &name, const std::string &bytes) {
        FILE *f = fopen((dir_ + "/" + name).c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
        return path(name);
    }
    std::u16string path(const std::string &name) const { return wide(dir_ + "/" + name); }

private:
    std::string dir_;
};

// Resource functions over a ResourceStream, the way the player's host
// services hand the stream to the parser. userData is the stream.
inline void *openOverStream(const char16_t *path, int32_t, void *userData, int32_t) {
    return tessel::openStream(static_cast<tessel::ResourceStream *>(userData), path);
}
inline void closeOverStream(void *, void *userData, int32_t) {
    tessel::closeStream(static_cast<tessel::ResourceStream *>(userData));
}
inline int32_t readOverStream(int32_t consumed, const char **text, int32_t *capacity,
                              void *userData) {
    char *t = nullptr;
    int32_t n = tessel::readStream(static_cast<tessel::ResourceStream *>(userData),
                                   consumed < 0 ? 0 : consumed, consumed < 0, &t, capacity);
    *text = t;
    return n;
}

}  // namespace testinput
