// Where fwcrypt writes a result, decided before any work is done:
// - standard output or error by name (/dev/stdout, /dev/fd/1, /proc/self/fd/1
//   and the same for 2): written to that descriptor, where the shell put it;
// - an existing FIFO, device or socket: opened and written into, never
//   replaced;
// - a regular file, or a name not there yet: the new content goes into a
//   temporary file in the same folder, which is renamed over it once all of
//   it is written, so the path holds the old file or the whole new one; an
//   existing file keeps its permission bits;
// - a symbolic link: followed to its final target, to which the rules above
//   apply (a link to a regular file has its target replaced, not the link);
// - a folder, a link loop, or a folder that does not exist: an error.
#pragma once

#include <string>

namespace fwcrypt {

class OutputFile {
  public:
    // Decides where PATH's content goes; throws Failure ("PATH: reason").
    explicit OutputFile(const std::string& path);
    // A staged temporary file that was not committed is removed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes DATA: into a stream target at once; for a file into the
    // temporary file, to take its place at Commit. Throws Failure.
    void Stage(const std::string& data);
    // Renames a staged temporary file over the target. Throws Failure.
    void Commit();

    const std::string& path() const { return path_; }

  private:
    enum class Kind { Descriptor, Stream, Replace };
    std::string path_;   // as given
    std::string target_; // after following links
    Kind kind_ = Kind::Replace;
    int descriptor_ = -1;
    std::string temp_; // staged, not yet renamed
};

} // namespace fwcrypt
