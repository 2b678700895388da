// The table of fixed component calls in cipher_cases.txt (read from
// PW_CIPHER_CASES), shared by the Linux component's test and the Windows
// component's tests under Wine, so both check the same results.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct CipherCase {
    std::string operation; // encrypt, decrypt, textToHex, hexToText
    std::string key;
    std::string input;
    int status = 0;
    std::string output; // kUntouched: the output kept what it held
};

inline constexpr char kUntouched[] = "(untouched)";

inline std::vector<CipherCase> ReadCipherCases(const std::string& path) {
    std::vector<CipherCase> cases;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '|');) {
            fields.push_back(field);
        }
        while (fields.size() < 5) {
            fields.emplace_back();
        }
        cases.push_back({fields[0], fields[1], fields[2], std::stoi(fields[3]), fields[4]});
    }
    return cases;
}
