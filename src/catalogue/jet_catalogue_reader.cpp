/*
 * Reads a Jet catalogue by running libmdb in a child process under limits and passing the result
 * back as bytes. The child encodes either the rows or the reason it failed; the parent first
 * checks how the child ended, then decodes, and turns a failed run or a reported reason into a
 * JetError. The limits follow from the file's size unless the caller gives them.
 */
#include "catalogue/jet_catalogue_reader.h"

#include <algorithm>
#include <system_error>

#include "catalogue/catalogue_rows_codec.h"

namespace dab::catalogue {
namespace {

// The first line libmdb wrote, for a message ("" when it wrote nothing).
std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  line.erase(std::remove_if(line.begin(), line.end(), [](unsigned char c) { return c < 0x20; }), line.end());
  return line.substr(0, 200);
}

int ReadInChild(const std::filesystem::path& jetFile, int resultFd) {
  std::string answer;
  try {
    JetDatabase jet(jetFile);
    answer = EncodeCatalogueRows(ReadJetCatalogueRows(jet));
  } catch (const JetError& error) {
    answer = EncodeReadFailure(error.what());
  } catch (const std::bad_alloc&) {
    answer = EncodeReadFailure("reading it took more memory than it may");
  }
  // A file that cannot be read still gives exit code 0, because the reason travels in the answer;
  // 1 means the answer could not be written.
  return process::WriteAll(resultFd, answer) ? 0 : 1;
}

}  // namespace

// A file of 10 MiB gets 10 seconds, 416 MiB of memory and 96 MiB of output; time grows by a second
// for every two whole MiB.
process::Limits JetReadLimits(std::uintmax_t fileBytes) {
  constexpr std::uintmax_t kMiB = 1u << 20;
  const std::uintmax_t mebibytes = fileBytes / kMiB;
  process::Limits limits;
  // libmdb reads a sound catalogue of 10 MiB in well under a second.
  limits.time = std::chrono::seconds(5 + mebibytes / 2);
  limits.memoryBytes = static_cast<std::size_t>(std::min<std::uintmax_t>(256 * kMiB + 16 * fileBytes, 4096 * kMiB));
  limits.outputBytes = static_cast<std::size_t>(std::min<std::uintmax_t>(16 * kMiB + 8 * fileBytes, 2048 * kMiB));
  limits.errorBytes = kMiB;
  return limits;
}

CatalogueRows ReadJetCatalogue(const std::filesystem::path& jetFile) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(jetFile, error);
  // A size that cannot be determined counts as 0 and so gives the smallest limits.
  return ReadJetCatalogue(jetFile, JetReadLimits(error ? 0 : size));
}

CatalogueRows ReadJetCatalogue(const std::filesystem::path& jetFile, const process::Limits& limits) {
  const process::Outcome outcome =
      process::RunBounded(limits, [&](int resultFd) { return ReadInChild(jetFile, resultFd); });
  if (!outcome.Finished() || outcome.exitCode != 0) {
    std::string why = "reading it " + outcome.Describe(limits);
    if (const std::string said = FirstLine(outcome.errorHead); !said.empty()) why += " (libmdb: " + said + ")";
    throw JetError(why);
  }
  auto decoded = DecodeCatalogueRows(outcome.output);
  if (auto* failure = std::get_if<std::string>(&decoded)) throw JetError(*failure);
  return std::get<CatalogueRows>(std::move(decoded));
}

}  // namespace dab::catalogue
