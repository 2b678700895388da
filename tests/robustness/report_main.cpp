// robustness_report PARTS_DIR REPORT: puts the parts that the robustness tests
// wrote (PART.md and PART.tally, in name order) together into REPORT, with a
// table of the classes' counts first. Exits 1 when a counted class has a case
// with a false success, a wrong signature, a touched bootloader page, a
// failed recovery, a working signature erased for nothing or a file written
// outside its place, or when a part's counts cannot be read. (A part that
// has no count of the last two, such as the long run's, counts 0 there.)
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Sums for one class over every tally that names it; counted comes from the tally read last for
// that class, and a class absent from all tallies never gets an entry.
struct ClassCounts {
    bool counted = true;
    unsigned long cases = 0;
    unsigned long falseSuccess = 0;
    unsigned long wrongSignature = 0;
    unsigned long bootloaderTouched = 0;
    unsigned long failedRecovery = 0;
    unsigned long signatureErased = 0;
    unsigned long strayWrite = 0;
    // Total broken promises for the class: the six fault counts added together, without cases;
    // main fails the run when this is non-zero for a counted class.
    unsigned long Broken() const {
        return falseSuccess + wrongSignature + bootloaderTouched + failedRecovery +
               signatureErased + strayWrite;
    }
};

// The classes every complete run has, in the report's order.
const char* const kClasses[] = {"power cut",    "transport", "hostile file", "signal",
                                "state folder", "output",    "long run"};

// "key=value" fields separated by tabs.
std::map<std::string, std::string> Fields(const std::string& line) {
    // Splits on tabs and then on the first '=', so a value may itself hold '='. Pieces with no '='
    // are dropped, and a repeated key keeps its last value. For example, "class=power
    // cut\tcases=3" gives class "power cut" and cases "3".
    std::map<std::string, std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) {
        const size_t equals = field.find('=');
        if (equals != std::string::npos) {
            fields[field.substr(0, equals)] = field.substr(equals + 1);
        }
    }
    return fields;
}

bool ReadTally(const fs::path& path, std::map<std::string, ClassCounts>& classes) {
    std::ifstream in(path);
    std::string line;
    // Only the first line of a tally is read; an empty or missing file fails here.
    if (!std::getline(in, line)) {
        return false;
    }
    auto fields = Fields(line);
    // All seven required keys are checked before classes is touched, so a rejected tally adds
    // nothing to any sum.
    for (const char* key : {"class", "counted", "cases", "false_success", "wrong_signature",
                            "bootloader_touched", "failed_recovery"}) {
        if (fields.count(key) == 0) {
            return false;
        }
    }
    // Several tallies with the same class name add into one entry, while each of them overwrites
    // counted.
    ClassCounts& c = classes[fields["class"]];
    c.counted = fields["counted"] == "1";
    c.cases += std::stoul(fields["cases"]);
    c.falseSuccess += std::stoul(fields["false_success"]);
    c.wrongSignature += std::stoul(fields["wrong_signature"]);
    c.bootloaderTouched += std::stoul(fields["bootloader_touched"]);
    c.failedRecovery += std::stoul(fields["failed_recovery"]);
    // signature_erased and stray_write may be absent, and then they count as 0.
    c.signatureErased +=
        std::stoul(fields.count("signature_erased") ? fields["signature_erased"] : "0");
    c.strayWrite += std::stoul(fields.count("stray_write") ? fields["stray_write"] : "0");
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // A wrong argument count exits with 2, apart from the 1 used for broken promises or unreadable
    // tallies.
    if (argc != 3) {
        std::fprintf(stderr, "usage: robustness_report PARTS_DIR REPORT\n");
        return 2;
    }
    const fs::path parts = argv[1];
    const fs::path report = argv[2];
    std::vector<fs::path> tallies;
    // A missing parts folder leaves no tallies, so every known class is reported as not run.
    if (fs::is_directory(parts)) {
        for (const auto& entry : fs::directory_iterator(parts)) {
            if (entry.path().extension() == ".tally") {
                tallies.push_back(entry.path());
            }
        }
    }
    // Sorting the paths puts the parts in file-name order, which the number prefix of each part
    // name controls; the sections appended below follow the same order.
    std::sort(tallies.begin(), tallies.end());

    int status = 0;
    std::map<std::string, ClassCounts> classes;
    for (const fs::path& tally : tallies) {
        // An unreadable tally marks the run as failed, but the report is still built from the
        // rest.
        if (!ReadTally(tally, classes)) {
            std::fprintf(stderr, "robustness_report: cannot read %s\n", tally.c_str());
            status = 1;
        }
    }

    std::ostringstream md;
    md << "# Robustness report\n\n"
          "The promise: whatever happens on the wire, in the file, to the power, to the "
          "program (signals) or around it (its state folder, its outputs), the target never "
          "holds a valid validation signature over content that differs from a whole image, "
          "the bootloader pages are never touched, the program never reports success for a "
          "download that did not complete, a working signature is never erased for a download "
          "that was refused or stopped before it began, no file is written outside its place, "
          "and the operator's next plain attempt completes the update. Every count of a broken "
          "promise must be 0.\n\n"
          "| class | cases | false success | wrong signature | bootloader touched | failed "
          "recovery | signature erased for nothing | file written outside its place |\n"
          "|---|---|---|---|---|---|---|---|\n";
    // The known classes come first, in kClasses order; any other class from the tallies follows in
    // the map's alphabetical order.
    std::vector<std::string> order(std::begin(kClasses), std::end(kClasses));
    for (const auto& [name, counts] : classes) {
        if (std::find(order.begin(), order.end(), name) == order.end()) {
            order.push_back(name);
        }
    }
    for (const std::string& name : order) {
        const auto it = classes.find(name);
        // A known class with no tally gets an empty row instead of counts.
        if (it == classes.end()) {
            md << "| " << name << " | not run | | | | | | |\n";
            continue;
        }
        const ClassCounts& c = it->second;
        // Uncounted classes are shown with their numbers but never change the exit status.
        if (!c.counted) {
            md << "| " << name << " (shown, not counted) | " << c.cases << " | " << c.falseSuccess
               << " | " << c.wrongSignature << " | " << c.bootloaderTouched << " | "
               << c.failedRecovery << " | " << c.signatureErased << " | " << c.strayWrite << " |\n";
            continue;
        }
        md << "| " << name << " | " << c.cases << " | " << c.falseSuccess << " | "
           << c.wrongSignature << " | " << c.bootloaderTouched << " | " << c.failedRecovery << " | "
           << c.signatureErased << " | " << c.strayWrite << " |\n";
        if (c.Broken() != 0) {
            std::fprintf(stderr, "robustness_report: %s: %lu broken promises\n", name.c_str(),
                         c.Broken());
            status = 1;
        }
    }
    md << "\n";
    // The path is taken by value because replace_extension changes it in place; the .md file
    // beside each tally becomes that part's section.
    for (fs::path tally : tallies) {
        std::ifstream section(tally.replace_extension(".md"));
        md << section.rdbuf() << "\n";
    }
    // The report's folder is created first, so a report path whose folders do not exist yet can
    // still be written.
    fs::create_directories(report.parent_path());
    std::ofstream(report) << md.str();
    std::printf("robustness report: %s\n", report.c_str());
    return status;
}
