#include "tool/builder.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "archive/archive.h"
#include "compression/codec.h"
#include "installer/about.h"
#include "installer/settings.h"
#include "platform/bytes.h"
#include "tool/coding.h"
#include "tool/files.h"
#include "tool/identity.h"
#include "tool/image_file.h"
#include "tool/manifest.h"
#include "tool/os.h"

namespace lumaveil {

namespace {

// An entry's stored bytes as they go into the archive.
struct Prepared {
  std::vector<uint8_t> stored;
  int32_t original = 0;
  uint8_t storage = StoragePlain;
  uint8_t xorByte = 0;
};

// A worker's part of the progress line: the content bytes it has done.
struct WorkerProgress {
  std::atomic<int64_t>* done = nullptr;
};

Prepared PrepareEntry(const ManifestEntry& entry, Codec& codec, WorkerProgress& progress) {
  Prepared p;
  std::vector<uint8_t> content = ReadWholeFile(entry.file);
  int32_t size = int32_t(content.size());
  p.original = size;
  if (entry.compression != Compression::None) {
    if (CompressedSizeBound(size) <= 0) throw ToolError(fmt::format("{}: too large to compress", Shown(entry.file)));
    int64_t counted = 0;
    std::vector<uint8_t> out;
    bool compressed = CompressContent(codec, content, out, [&](uint64_t done) {
      progress.done->fetch_add(int64_t(done) - counted);
      counted = int64_t(done);
    });
    if (!compressed) throw ToolError(fmt::format("{}: the compressor failed", Shown(entry.file)));
    // "auto" keeps the compressed form only when it is smaller.
    if (entry.compression == Compression::Lzhuf || int32_t(out.size()) < size) {
      p.stored = std::move(out);
      p.storage = StorageCompressed;
      return p;
    }
  } else {
    progress.done->fetch_add(size);
  }
  XorBuffer(content.data(), size, entry.xorByte);
  p.stored = std::move(content);
  p.xorByte = entry.xorByte;
  return p;
}

// Compresses the file entries on worker threads, one Codec each, and hands
// them out in manifest order.
class EntryPreparer {
 public:
  EntryPreparer(const Manifest& manifest, int threads) : manifest_(manifest) {
    for (size_t i = 0; i < manifest.entries.size(); ++i)
      if (manifest.entries[i].kind == EntryKind::File) {
        jobs_.push_back(i);
        workSize_ += uint64_t(manifest.entries[i].size);
      }
    results_.resize(manifest.entries.size());
    futures_.resize(manifest.entries.size());
    for (size_t i : jobs_) futures_[i] = results_[i].get_future();
    if (threads <= 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
    threads = std::min<int>(threads, int(jobs_.size()));
    for (int t = 0; t < threads; ++t) workers_.emplace_back([this](std::stop_token stop) { Work(stop); });
  }

  ~EntryPreparer() {
    for (auto& w : workers_) w.request_stop();
  }

  uint64_t workSize() const { return workSize_; }
  uint64_t done() const { return uint64_t(done_.load()); }

  // Waits for entry index; rethrows what its worker met.
  Prepared Take(size_t index, Progress& progress) {
    auto& future = futures_[index];
    while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
      progress.Show(done(), manifest_.entries[index].name);
    return future.get();
  }

 private:
  void Work(std::stop_token stop) {
    auto codec = std::make_unique<Codec>();
    WorkerProgress progress;
    progress.done = &done_;
    while (!stop.stop_requested()) {
      size_t job = next_.fetch_add(1);
      if (job >= jobs_.size()) return;
      size_t index = jobs_[job];
      try {
        results_[index].set_value(PrepareEntry(manifest_.entries[index], *codec, progress));
      } catch (...) {
        results_[index].set_exception(std::current_exception());
      }
    }
  }

  const Manifest& manifest_;
  std::vector<size_t> jobs_;
  uint64_t workSize_ = 0;
  std::vector<std::promise<Prepared>> results_;
  std::vector<std::future<Prepared>> futures_;
  std::atomic<size_t> next_{0};
  std::atomic<int64_t> done_{0};
  std::vector<std::jthread> workers_;  // last: joined before the rest goes
};

// The installer program the build starts from, and how messages name it.
struct Stub {
  std::vector<uint8_t> bytes;
  std::string shown;
};

Stub ChooseStub(const BuildOptions& options, const Manifest& manifest) {
  if (options.stub) return {ReadWholeFile(*options.stub), Shown(*options.stub)};
  if (manifest.stub) return {ReadWholeFile(*manifest.stub), Shown(*manifest.stub)};
  auto embedded = options.defaultStub;
  if (embedded.empty())
    throw ToolError(fmt::format("{}: no installer stub: this lumaveil was built without the installer program; "
                                "give --stub PATH or stub = \"PATH\" in the manifest",
                                Shown(manifest.path)));
  return {{embedded.begin(), embedded.end()}, "the installer program"};
}

// The installer being written: the archive state, its file, the bytes it
// will hold and the entries recorded so far.
struct TargetInstaller {
  std::unique_ptr<Archive> archive = std::make_unique<Archive>();
  FileHandle file = InvalidFile;
  std::string shown;
  int64_t total = 0;
  int32_t count = 0;

  TargetInstaller(const fs::path& path, std::string shownName) : shown(std::move(shownName)) {
    ResetArchive(*archive);
    ArmFailureLatch(*archive, 1);
    file = CreateTargetArchive(*archive, NarrowPath(path).c_str());
    Check(file != InvalidFile, "cannot write the file");
  }
  // The archive writer owns the handle; it is finished on every path.
  ~TargetInstaller() { Finish(); }
  TargetInstaller(const TargetInstaller&) = delete;
  TargetInstaller& operator=(const TargetInstaller&) = delete;

  void Check(bool ok, const std::string& what) {
    if (!ok || archive->latch.Failed) throw ToolError(fmt::format("{}: {}", shown, what));
  }
  // Counts bytes about to be written: the file, directory included, must
  // stay within the format's sizes.
  void Grow(int64_t bytes) {
    total += bytes;
    if (total + int64_t(MaxEntries) * EntryRecordSize > int64_t(MaxInputSize))
      throw ToolError(fmt::format("{}: the installer would exceed 2 GiB - 1 bytes", shown));
  }
  // Zeros before the directory, where no offset points, so that the file's
  // length is a multiple of 8 (the directory's 40-byte records keep it so):
  // signing tools would otherwise pad behind the directory themselves.
  void PadForSigning() {
    static const uint8_t zeros[8] = {};
    const int32_t padding = (8 - archive->writer.AppendPosition % 8) % 8;
    Grow(padding);
    Check(AppendTargetBytes(*archive, zeros, padding), "write error");
  }
  // Appends the directory and closes the file; returns the size it must have.
  int64_t Finish() {
    int64_t expected = int64_t(archive->writer.AppendPosition) + int64_t(count) * EntryRecordSize;
    CloseArchiveFile(*archive, file);
    file = InvalidFile;
    return expected;
  }
};

// The manifest's entries in its order, each compressed one as its worker
// hands it over; an alias once the entry whose bytes it shares is written.
void WriteEntries(TargetInstaller& target, const Manifest& manifest, EntryPreparer& preparer, Progress& progress) {
  std::set<std::string> written;
  std::vector<const ManifestEntry*> waiting;
  auto folded = [](std::string name) {
    for (char& c : name) c = AsciiLower(c);
    return name;
  };
  auto recordAliases = [&] {
    for (auto it = waiting.begin(); it != waiting.end();) {
      if (written.count(folded((*it)->sameAs))) {
        target.Check(AliasTargetEntry(*target.archive, (*it)->name.c_str(), (*it)->sameAs.c_str()),
                     "cannot record entry " + (*it)->name);
        ++target.count;
        it = waiting.erase(it);
      } else {
        ++it;
      }
    }
  };

  for (size_t i = 0; i < manifest.entries.size(); ++i) {
    const ManifestEntry& e = manifest.entries[i];
    switch (e.kind) {
      case EntryKind::File: {
        Prepared p = preparer.Take(i, progress);
        target.Grow(int64_t(p.stored.size()));
        static const uint8_t nothing = 0;  // an empty entry still needs a pointer
        const uint8_t* stored = p.stored.empty() ? &nothing : p.stored.data();
        target.Check(StorePreparedEntry(*target.archive, e.name.c_str(), stored, int32_t(p.stored.size()), p.original,
                                        p.storage, p.xorByte, e.marker),
                     "write error in entry " + e.name);
        written.insert(folded(e.name));
        ++target.count;
        break;
      }
      case EntryKind::Inline:
        target.Check(StoreInlineEntry(*target.archive, e.name.c_str(),
                                      reinterpret_cast<const uint8_t*>(e.inlineData.data()),
                                      int32_t(e.inlineData.size())),
                     "cannot record entry " + e.name);
        ++target.count;
        break;
      case EntryKind::Alias:
        waiting.push_back(&e);
        break;
    }
    recordAliases();
  }
}

// The installer copies patch ranges out of its own file of size bytes.
void CheckPatchRanges(const Manifest& manifest, int64_t size) {
  for (size_t i = 0; i < manifest.patches.size(); ++i) {
    const PatchRange& range = manifest.patches[i];
    if (int64_t(range.source) + range.length > size)
      throw ToolError(ManifestMessage(manifest, range.line, fmt::format("installer.patch[{}].source", i + 1),
                                      fmt::format("bytes {}..{} lie beyond the installer's {} bytes", range.source,
                                                  int64_t(range.source) + range.length, size)));
  }
}

}  // namespace

BuildResult BuildInstaller(const BuildOptions& options) {
  Manifest manifest = LoadManifest(options.manifest);
  BuildResult result;
  result.output =
      options.output ? *options.output : manifest.directory / PathFromUtf8(manifest.saverNameText + "-setup.exe");
  // The author's icon and version information go into the program before
  // anything is written, so that a program that cannot take them stops the
  // build with nothing left behind.
  const Stub chosen = ChooseStub(options, manifest);
  const std::vector<uint8_t> stub = StampInstallerProgram(chosen.bytes, manifest, result.output, chosen.shown);

  std::vector<fs::path> inputs = ManifestFiles(manifest);
  if (options.stub) inputs.push_back(*options.stub);
  OutputFile output(result.output, inputs);
  std::string shown = Shown(result.output);
  EntryPreparer preparer(manifest, options.threads);
  Progress progress("building " + shown, preparer.workSize());

  TargetInstaller target(output.TemporaryPath(), shown);
  target.Grow(int64_t(stub.size()));
  target.Check(AppendTargetBytes(*target.archive, stub.data(), int32_t(stub.size())), "write error in the stub");
  // INFO first: entry 0 carries the entry count in its lead byte, so it must
  // be a regular entry, and INFO is the one entry every installer has.
  target.Check(StoreMemoryEntry(*target.archive, manifest.installInfo.data(), InstallInfoSize, "INFO",
                                TransferCompress),
               "write error in INFO");
  target.count = 1;
  // ABOUT next, stored plain as the installer reads it, when there is one.
  const std::vector<uint8_t>& about = manifest.identity.about;
  if (!about.empty()) {
    target.Grow(AboutSize);
    target.Check(StorePreparedEntry(*target.archive, AboutEntryName, about.data(), AboutSize, AboutSize, StoragePlain,
                                    0, -1),
                 "write error in ABOUT");
    ++target.count;
  }
  WriteEntries(target, manifest, preparer, progress);
  target.PadForSigning();
  const int64_t expected = target.Finish();

  // The directory write is not checked by the writer: read the file back.
  std::error_code ec;
  result.size = int64_t(fs::file_size(output.TemporaryPath(), ec));
  FileHandle back = OpenSourceArchive(*target.archive, NarrowPath(output.TemporaryPath()).c_str());
  bool readable = back != InvalidFile && target.archive->reader.SourceCount == target.count;
  CloseArchiveFile(*target.archive, back);
  if (ec || !readable || result.size != expected) throw ToolError(fmt::format("{}: write error", shown));
  CheckPatchRanges(manifest, result.size);

  // The program's checksum covers the payload too.
  UpdateImageChecksum(output.TemporaryPath());
  output.Commit();
  result.entries = target.count;
  return result;
}

}  // namespace lumaveil
