// Argument conversion: UTF-8 command-line text to the UTF-16 absolute paths
// the library takes, and the number and size options.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli.h"

namespace tessel::cli {

// Turns command-line words into values the commands can use: document arguments into absolute
// UTF-16 paths, and text into bounded integers, sizes and microseconds. resolveDocument is the
// main path: it splits off a fragment, checks that the file can be read, resolves links and
// converts the result. The parsers report failure by returning false and leave the message to the
// caller, while resolveDocument and takeValue fill in an error text. takeValue may advance the
// caller's argument index, so it belongs inside a loop over that index.
bool utf8ToUtf16(const std::string &in, std::u16string &out) {
    out.clear();
    out.reserve(in.size());
    const auto *s = reinterpret_cast<const unsigned char *>(in.data());
    size_t n = in.size();
    for (size_t i = 0; i < n;) {
        // The lead byte gives the sequence length and its own payload bits; min is the smallest
        // code point that needs that length. For E2 82 AC, c goes from 0x2 to 0x82 to 0x20AC.
        uint32_t c = s[i];
        size_t len;
        uint32_t min;
        if (c < 0x80) {
            len = 1;
            min = 0;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            min = 0x80;
            c &= 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            min = 0x800;
            c &= 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            min = 0x10000;
            c &= 0x07;
        } else {
            return false;
        }
        // i is below n here, so the subtraction cannot wrap; a sequence cut off by the end of the
        // text is refused before its bytes are read.
        if (n - i < len) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        // Refuses overlong forms (C0 80 decodes to 0, below 0x80), values past the Unicode range
        // and surrogates, which UTF-8 may not encode.
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        if (c >= 0x10000) {
            // Code points above 0xFFFF become a surrogate pair: 0x1F600 leaves 0xF600, giving
            // 0xD83D and 0xDE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += len;
    }
    return true;
}

// Only a '#' after the last '/' starts a fragment, so "a#b/c.svg" is all file name. "a.svg#" has a
// fragment that is empty, which hasFragment tells apart from none.
DocumentPath splitDocumentPath(const std::string &arg) {
    DocumentPath p;
    size_t hash = arg.rfind('#');
    size_t slash = arg.rfind('/');
    if (hash != std::string::npos && (slash == std::string::npos || hash > slash)) {
        p.file = arg.substr(0, hash);
        p.fragment = arg.substr(hash + 1);
        p.hasFragment = true;
    } else {
        p.file = arg;
    }
    return p;
}

std::string loadError(PlayerHandle player) {
    char text[320];
    // Both a failed call and an empty text fall back to a general message, so callers always have
    // something to print.
    if (tessel_GetLoadError(player, text, (int32_t)sizeof text) != 0 || text[0] == 0)
        return "not a valid SVG document";
    return text;
}

bool resolveDocument(const std::string &arg, std::u16string &widePath, std::string &error) {
    DocumentPath p = splitDocumentPath(arg);
    if (p.file.empty()) {
        error = "no file name given";
        return false;
    }
    // The system calls below stop at the first NUL and would check a different, shorter name.
    if (p.file.find('\0') != std::string::npos) {
        error = "invalid file name";
        return false;
    }
    struct stat st;
    // A file whose own name has a '#' in it: the library takes the text after
    // the last '#' as the fragment, so an empty fragment keeps the name whole.
    bool hashInName = false;
    // The split reading wins if it names a regular file. For "a#b.svg" the whole argument is used
    // only when "a" is not such a file and "a#b.svg" is.
    if (p.hasFragment && (::stat(p.file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) &&
        ::stat(arg.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        p.file = arg;
        p.fragment.clear();
        hashInName = true;
    }
    const std::string shown = "'" + p.file + "'";
    // Stat again, because st may describe either of the two names tried above, or nothing at all.
    if (::stat(p.file.c_str(), &st) != 0) {
        error = "cannot open " + shown + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = "cannot open " + shown + ": is a directory";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "cannot open " + shown + ": not a regular file";
        return false;
    }
    // Opening is a trial of read permission, so the user gets the system's reason here instead of
    // a load error later.
    int fd = ::open(p.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + shown + ": " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    // With a null buffer realpath allocates the result, which is freed once it has been copied.
    char *real = ::realpath(p.file.c_str(), nullptr);
    if (!real) {
        error = "cannot resolve " + shown + ": " + std::strerror(errno);
        return false;
    }
    std::string absolute(real);
    std::free(real);
    // realpath may also have led to a name with a '#' (through a link).
    if (p.hasFragment || hashInName ||
        absolute.find('#', absolute.rfind('/') + 1) != std::string::npos)
        absolute += "#" + p.fragment;
    if (!utf8ToUtf16(absolute, widePath)) {
        error = "the path " + shown + " is not valid UTF-8";
        return false;
    }
    return true;
}

bool parseInt(const std::string &text, int64_t lo, int64_t hi, int64_t &value) {
    if (text.empty() || text.size() > 20) return false;
    size_t i = 0;
    bool negative = false;
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size()) return false;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return false;
        // Leaves room for one more digit before multiplying, so v * 10 + 9 cannot overflow. The
        // sign is applied afterwards, and value is written only on success.
        if (v > (INT64_MAX - 9) / 10) return false;
        v = v * 10 + (c - '0');
    }
    if (negative) v = -v;
    if (v < lo || v > hi) return false;
    value = v;
    return true;
}

bool parseSize(const std::string &text, int32_t maxSide, int32_t &width, int32_t &height) {
    // "800x600" splits at 3 into "800" and "600". A second x stays in the height part, where
    // parseInt refuses it.
    size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    int64_t w, h;
    std::string ws = text.substr(0, x), hs = text.substr(x + 1);
    // parseInt would accept "+800", so signs are turned away here.
    if (ws.empty() || hs.empty() || ws[0] == '+' || ws[0] == '-' || hs[0] == '+' || hs[0] == '-')
        return false;
    if (!parseInt(ws, 1, maxSide, w) || !parseInt(hs, 1, maxSide, h)) return false;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
}

bool parseSeconds(const std::string &text, int64_t maxSeconds, int64_t &micros) {
    // Digits, optionally a point and up to six more: no sign, exponent or unit.
    size_t i = 0, n = text.size();
    int64_t whole = 0;
    size_t wholeDigits = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i, ++wholeDigits) {
        whole = whole * 10 + (text[i] - '0');
        // Checking after each digit stops a long number early instead of letting it overflow.
        if (whole > maxSeconds) return false;
    }
    int64_t fraction = 0;
    size_t fractionDigits = 0;
    if (i < n && text[i] == '.') {
        for (++i; i < n && text[i] >= '0' && text[i] <= '9'; ++i, ++fractionDigits) {
            if (fractionDigits == 6) return false;
            fraction = fraction * 10 + (text[i] - '0');
        }
        if (fractionDigits == 0) return false;
    }
    if (i != n || wholeDigits + fractionDigits == 0) return false;
    // Scales the fraction to six digits: in "2.5" the 5 becomes 500000, and the result is 2500000.
    // ".5" is accepted as well, "5." is not.
    for (size_t k = fractionDigits; k < 6; ++k) fraction *= 10;
    if (whole == maxSeconds && fraction != 0) return false;
    micros = whole * 1000000 + fraction;
    return true;
}

// Returns false only for a matching option whose value is missing; another option gives true with
// matched false. An empty value, as in "--size=", counts as present and is for the caller to
// judge.
bool takeValue(const std::vector<std::string> &args, size_t &i, const std::string &name,
               std::string &value, bool &matched, std::string &error) {
    const std::string &a = args[i];
    matched = false;
    if (a == name) {
        matched = true;
        if (i + 1 >= args.size()) {
            error = "option " + name + " needs a value";
            return false;
        }
        // Steps the caller's index onto the value so that its loop does not read it as an
        // argument. The value is taken even if it starts with '-'.
        value = args[++i];
        return true;
    }
    if (a.size() > name.size() && a.compare(0, name.size(), name) == 0 && a[name.size()] == '=') {
        matched = true;
        value = a.substr(name.size() + 1);
        return true;
    }
    return true;
}

}  // namespace tessel::cli
