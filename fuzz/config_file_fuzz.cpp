// Fuzz target: the configuration reader on arbitrary file contents, and on files built from
// records the way the companion tool writes them, where every lookup is checked against the
// matching rule (first record whose section, key or number equals the request). The file
// lives in one temporary directory for the whole process and is rewritten for every input.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config/blowfish.h"
#include "config/config_file.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail = "") {
    std::fprintf(stderr, "fuzz_config_file: %s %s\n", what, detail.c_str());
    std::abort();
}

const std::string& config_path() {
    static const std::string path = [] {
        char pattern[] = "/tmp/quillrun-fuzz-config-XXXXXX";
        if (mkdtemp(pattern) == nullptr) fail("cannot create a temporary directory");
        static const std::string directory = pattern;
        std::atexit([] { std::error_code ignored; std::filesystem::remove_all(directory, ignored); });
        return directory + "/quillrun.cfg";
    }();
    return path;
}

void write_file(const std::string& content) {
    std::FILE* file = std::fopen(config_path().c_str(), "wb");
    if (file == nullptr) fail("cannot write", config_path());
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
}

const char* const kKeys[] = {"LOGIN", "PASS", "DB_SYSTEM", "DATABASE", "SCHEMA"};

// A value read back is a decrypted plain text of at most 200 hexadecimal characters.
void check_value(const std::string& value) {
    if (value.size() > 100) fail("value longer than 200 hexadecimal characters give");
    if (value.find('\0') != std::string::npos) fail("value holds a zero byte");
}

// One record as the test writes it, and what the reader must make of it.
struct Record {
    std::string section;   // empty: a header line without ';', which never matches
    std::string key;       // never empty, no ';' or line end
    long long number = 0;
    std::string number_text;  // as written; one that is no decimal number never matches
    std::string hex;       // the encrypted plain value
    bool too_long = false; // a value of over 200 characters is read, or the header or number is
                           // malformed: the record never matches
    std::string expected;  // the plain value up to its first zero byte; "" without a final line feed
};

std::string clean(std::string text) {
    std::string out;
    for (char c : text)
        if (c != ';' && c != '\n' && c != '\r' && c != '\0') out += c;
    return out;
}

void run_structured(FuzzedDataProvider& in) {
    const bool crlf = in.ConsumeBool();
    const bool final_line_feed = in.ConsumeBool();
    const std::string eol = crlf ? "\r\n" : "\n";
    std::vector<Record> records(in.ConsumeIntegralInRange<size_t>(0, 8));
    std::string content;
    for (size_t i = 0; i < records.size(); ++i) {
        Record& r = records[i];
        r.section = clean(in.ConsumeRandomLengthString(24));
        const uint8_t key_choice = in.ConsumeIntegral<uint8_t>();
        r.key = key_choice < 200 ? kKeys[key_choice % 5] : clean(in.ConsumeRandomLengthString(12));
        if (r.key.empty()) r.key = "K";
        static const char* const kNotNumbers[] = {"x7", "7x", "-", "+", " 1 ", "1.0", "0x1"};
        switch (in.ConsumeIntegralInRange<int>(0, 4)) {
            case 0: r.number = static_cast<long long>(i) + 1; break;
            case 1: r.number = 0; break;
            case 2: r.number_text = kNotNumbers[in.ConsumeIntegralInRange<size_t>(0, 6)]; break;
            default: r.number = in.ConsumeIntegral<int32_t>(); break;
        }
        const bool malformed = r.section.empty() || !r.number_text.empty();
        if (r.number_text.empty()) r.number_text = std::to_string(r.number);
        const std::string plain = in.ConsumeRandomLengthString(104);
        r.hex = encrypt_config_value(plain, kConfigKeyText);
        r.expected = plain.c_str();
        const bool last = (i + 1 == records.size());
        if (last && !final_line_feed) {
            r.expected.clear();  // no line feed behind the value: the value read is empty
        } else {
            r.too_long = r.hex.size() > 200;
        }
        if (malformed) r.too_long = true;  // never matches, like a value over its room

        content += (r.section.empty() ? std::string("no section") : ";" + r.section + ";") + eol;
        content += r.number_text + ";" + r.key + ";" + r.hex;
        if (!last || final_line_feed) content += eol;
    }
    write_file(content);

    auto lookup = [&](const std::string& section, const std::string& key, int32_t number) {
        std::string expected;
        for (const Record& r : records) {
            if (r.too_long) continue;
            if (r.section == section || r.key == key || r.number == number) {
                expected = r.expected;
                break;
            }
        }
        const std::string value = read_config_value(section, key, number, config_path());
        check_value(value);
        if (value != expected) fail("lookup found another value for key", key);
    };
    for (const char* key : kKeys) lookup("", key, 0);
    for (int extra = 0; extra < 3 && in.remaining_bytes() > 0; ++extra) {
        const std::string section = clean(in.ConsumeRandomLengthString(24));
        const std::string key = clean(in.ConsumeRandomLengthString(12));
        lookup(section, key.empty() ? "K" : key, in.ConsumeIntegral<int32_t>());
    }
}

void run_raw(const std::string& content) {
    write_file(content);
    for (const char* key : kKeys) check_value(read_config_value("", key, 0, config_path()));
    check_value(read_config_value("QUILLRUN", "LOGIN", 1, config_path()));
    check_value(read_config_value("X", "", -1, config_path()));
    check_value(read_config_value(";", ";", INT32_MIN, config_path()));
    check_value(read_config_value("QUILLRUN", "SCHEMA\n", INT32_MAX, config_path()));
}

}  // namespace

// Input: the first byte chooses a file built from records (odd) or the rest taken as the
// file's bytes (even).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if ((data[0] & 1) != 0) {
        FuzzedDataProvider in(data + 1, size - 1);
        run_structured(in);
    } else {
        run_raw(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    }
    return 0;
}
