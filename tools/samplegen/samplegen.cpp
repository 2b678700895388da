// samplegen: writes the plain Intel-HEX sample images (samples.h) into a
// folder, one NAME.hex per sample. The build encrypts them with fwcrypt.
#include "samples.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "Usage: samplegen FOLDER\n"
                             "Writes the plain sample firmware images into FOLDER.\n");
        return 2;
    }
    for (const samples::Sample& sample : samples::All()) {
        const std::string path = std::string(argv[1]) + "/" + sample.name + ".hex";
        const std::string text = samples::PlainHex(sample);
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) {
            std::fprintf(stderr, "samplegen: %s: %s\n", path.c_str(), std::strerror(errno));
            return 1;
        }
        const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        if (std::fclose(file) != 0 || !written) {
            std::fprintf(stderr, "samplegen: %s: cannot write\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
