/*
 * Collects the cases of one report part, possibly from several threads, and writes them out as a
 * Markdown section plus a one-line tally for robustness_report. Columns, Add and Paragraph fill
 * the part under mutex_, and Totals folds the stored cases through Counts::Add. Write uses those
 * totals to produce PART.md and PART.tally in PartsFolder(). The tally's tab-separated key=value
 * fields are the seven that report_main's ReadTally requires, plus signature_erased and
 * stray_write.
 */
#include "report_part.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace robustness {
namespace {

// A table cell: no line breaks, no column bars.
std::string Cell(const std::string& text) {
    // Escapes newlines as the two characters \n and bars as \|, so "a|b" stays in one cell as
    // "a\|b"; an empty text becomes "-" so the cell is never blank.
    std::string cell;
    for (char c : text) {
        if (c == '\n') {
            cell += "\\n";
        } else if (c == '|') {
            cell += "\\|";
        } else {
            cell += c;
        }
    }
    return cell.empty() ? "-" : cell;
}

std::string Verdict(const CaseRecord& record) {
    // Joins the label of every broken promise with ", " in a fixed order, so falseSuccess plus
    // strayWrite gives "FALSE SUCCESS, FILE WRITTEN OUTSIDE ITS PLACE"; a record with none reads
    // "ok".
    std::string verdict;
    auto add = [&verdict](bool broken, const char* what) {
        if (broken) {
            verdict += (verdict.empty() ? "" : ", ") + std::string(what);
        }
    };
    add(record.falseSuccess, "FALSE SUCCESS");
    add(record.wrongSignature, "WRONG SIGNATURE");
    add(record.bootloaderTouched, "BOOTLOADER TOUCHED");
    add(record.failedRecovery, "RECOVERY FAILED");
    add(record.signatureErased, "SIGNATURE ERASED FOR NOTHING");
    add(record.strayWrite, "FILE WRITTEN OUTSIDE ITS PLACE");
    return verdict.empty() ? "ok" : verdict;
}

} // namespace

void Counts::Add(const CaseRecord& record) {
    // Each record counts as one case, and each bool adds 0 or 1 to its own count.
    ++cases;
    falseSuccess += record.falseSuccess;
    wrongSignature += record.wrongSignature;
    bootloaderTouched += record.bootloaderTouched;
    failedRecovery += record.failedRecovery;
    signatureErased += record.signatureErased;
    strayWrite += record.strayWrite;
}

ReportPart::ReportPart(std::string part, std::string className, std::string title, bool counted)
    : part_(std::move(part)), className_(std::move(className)), title_(std::move(title)),
      counted_(counted) {}

void ReportPart::Columns(std::string afterFault, std::string report, std::string afterRetry) {
    // Replaces all three headings at once; only Write reads them.
    const std::lock_guard<std::mutex> hold(mutex_);
    columns_[0] = std::move(afterFault);
    columns_[1] = std::move(report);
    columns_[2] = std::move(afterRetry);
}

void ReportPart::Add(CaseRecord record, bool shown) {
    const std::lock_guard<std::mutex> hold(mutex_);
    // cases_ and shown_ grow together under the same lock, so shown_[i] always belongs to
    // cases_[i], as Write assumes.
    cases_.push_back(std::move(record));
    shown_.push_back(shown);
}

void ReportPart::Paragraph(const std::string& text) {
    const std::lock_guard<std::mutex> hold(mutex_);
    paragraphs_.push_back(text);
}

Counts ReportPart::Totals() const {
    const std::lock_guard<std::mutex> hold(mutex_);
    Counts counts;
    for (const CaseRecord& record : cases_) {
        counts.Add(record);
    }
    return counts;
}

std::string ReportPart::BrokenCases() const {
    const std::lock_guard<std::mutex> hold(mutex_);
    std::string text;
    for (const CaseRecord& record : cases_) {
        // Only broken records produce a line, in the form "name: verdict; report; then
        // afterRetry"; the result is empty when every case is fine.
        if (record.Broken()) {
            text += record.name + ": " + Verdict(record) + "; " + record.report + "; then " +
                    record.afterRetry + "\n";
        }
    }
    return text;
}

std::filesystem::path ReportPart::Write() const {
    // Totals takes mutex_ itself, so it must run before the lock below: std::mutex is not
    // recursive, and locking it twice on one thread is undefined and typically deadlocks.
    const Counts counts = Totals();
    const std::lock_guard<std::mutex> hold(mutex_);
    const std::filesystem::path folder = PartsFolder();
    std::filesystem::create_directories(folder);
    const std::filesystem::path section = folder / (part_ + ".md");
    std::ofstream md(section);
    md << "## " << title_ << "\n\n";
    for (const std::string& paragraph : paragraphs_) {
        md << paragraph << "\n\n";
    }
    // Hidden cases still count. For 500 cases with 3 shown, the line reads "500 cases (3 shown)";
    // the parenthesis is left out when every case is shown.
    const size_t rows = static_cast<size_t>(std::count(shown_.begin(), shown_.end(), true));
    md << cases_.size() << " cases";
    if (rows != cases_.size()) {
        md << " (" << rows << " shown)";
    }
    // An uncounted part states only its number of cases, without the broken-promise totals.
    if (counted_) {
        md << "; false success " << counts.falseSuccess << ", wrong signature "
           << counts.wrongSignature << ", bootloader touched " << counts.bootloaderTouched
           << ", failed recovery " << counts.failedRecovery << ", signature erased for nothing "
           << counts.signatureErased << ", file written outside its place " << counts.strayWrite;
    }
    md << ".\n\n| case | " << columns_[0] << " | " << columns_[1] << " | " << columns_[2]
       << " | verdict |\n|---|---|---|---|---|\n";
    for (size_t i = 0; i < cases_.size(); ++i) {
        const CaseRecord& record = cases_[i];
        if (!shown_[i]) {
            continue;
        }
        // Rows of an uncounted part keep their verdict but are marked as not counted.
        md << "| " << Cell(record.name) << " | " << Cell(record.afterFault) << " | "
           << Cell(record.report) << " | " << Cell(record.afterRetry) << " | "
           << (counted_ ? Verdict(record) : "shown, not counted: " + Verdict(record)) << " |\n";
    }
    md << "\n";
    // The tally carries the class, the counted flag and every total, including those an uncounted
    // part leaves out of its section, so the report can still show them.
    std::ofstream(folder / (part_ + ".tally"))
        << "class=" << className_ << "\tcounted=" << (counted_ ? 1 : 0)
        << "\tcases=" << counts.cases << "\tfalse_success=" << counts.falseSuccess
        << "\twrong_signature=" << counts.wrongSignature
        << "\tbootloader_touched=" << counts.bootloaderTouched
        << "\tfailed_recovery=" << counts.failedRecovery
        << "\tsignature_erased=" << counts.signatureErased << "\tstray_write=" << counts.strayWrite
        << "\n";
    return section;
}

std::filesystem::path PartsFolder() {
    // PW_ARTIFACTS_DIR is fixed when this file is compiled, not read at run time.
    return std::filesystem::path(PW_ARTIFACTS_DIR) / "robustness";
}

bool FullRun() {
    // Only the exact value "1" turns on the long sweeps; an unset variable or any other value does
    // not.
    const char* full = std::getenv("PW_ROBUSTNESS_FULL");
    return full != nullptr && std::string(full) == "1";
}

} // namespace robustness
