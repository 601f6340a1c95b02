#pragma once
// One cutfs mount for the harness: started over a backing folder, its cut commanded and awaited,
// and unmounted (fusermount3 -u) when it is done with, also when the harness fails. cutfs itself
// unmounts when the harness dies (it ends with its parent, and mounts with auto_unmount).

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace dab::powertest {

namespace fs = std::filesystem;

struct MountPlace {
  std::string cutfs;    // the program
  fs::path backing;     // what the mount shows
  fs::path mountPoint;
  fs::path store;       // cutfs's store of synced bytes
  fs::path out;         // where cutfs makes the crash states
  fs::path log;         // cutfs's standard error, appended
};

class CutMount {
 public:
  explicit CutMount(MountPlace place) : place_(std::move(place)) {}
  CutMount(const CutMount&) = delete;
  CutMount& operator=(const CutMount&) = delete;
  ~CutMount() { Unmount(); }

  // Mounts, cutfs tracing the operations it counts into `trace` when one is given; the reason
  // when it failed.
  std::optional<std::string> Mount(const std::optional<fs::path>& trace = std::nullopt);
  // Unmounts and waits for cutfs to end; nothing when it is not mounted.
  void Unmount();

  // A command to the control file ("arm N", "cut"); false when it was refused.
  bool Command(const std::string& command) const;
  // The mutating operations counted since the mount; -1 when the control file cannot be read.
  long Operations() const;
  // The cut has come and its crash states are made.
  bool CutDone() const { return fs::exists(place_.out / "cut"); }
  // What cutfs wrote at the cut: "ops N", or "error ..." when a state could not be made.
  std::string CutOutcome() const;
  fs::path StateFolder(int state) const { return place_.out / ("state" + std::to_string(state)); }

 private:
  MountPlace place_;
  pid_t pid_ = -1;
};

// Why FUSE cannot be used here, or nothing when /dev/fuse opens.
std::optional<std::string> FuseUnavailable();

}  // namespace dab::powertest
