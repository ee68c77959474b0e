#include "job_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "archive_format.h"
#include "cipher.h"
#include "codec.h"
#include "deployment_settings.h"
#include "os/file_operations.h"

namespace fs = std::filesystem;

namespace {

// Holds a reference to the string, so the string must outlive the source; a Read at the end
// returns 0.
class TMemorySource : public IByteSource {
 public:
  explicit TMemorySource(const std::string& data) : data_(data) {}
  int64_t Read(void* buffer, size_t size) override {
    const size_t n = std::min(size, data_.size() - pos_);
    std::copy_n(data_.data() + pos_, n, static_cast<char*>(buffer));
    pos_ += n;
    return static_cast<int64_t>(n);
  }

 private:
  const std::string& data_;
  size_t pos_ = 0;
};

// Never fails, so any failure a test sees comes from the codec, not the sink.
class TMemorySink : public IByteSink {
 public:
  bool Write(const void* data, size_t size) override {
    out.append(static_cast<const char*>(data), size);
    return true;
  }
  std::string out;
};

// Writes the low n bytes of v, lowest first: Le(0x0102, 2) gives bytes 0x02, 0x01.
std::string Le(uint64_t v, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

}  // namespace

TScratchDir::TScratchDir() {
  const auto made =
      file_system::MakeTemporaryFolder((fs::temp_directory_path() / "krt-jobs-").string());
  if (!made) throw std::runtime_error("cannot make a scratch folder");
  // The trailing slash lets callers append file names directly.
  path_ = *made + "/";
}

TScratchDir::~TScratchDir() {
  std::error_code ec;
  // Errors are ignored so a destructor never throws.
  fs::remove_all(path_, ec);
}

std::string TScratchDir::Sub(const std::string& name) const {
  fs::create_directories(path_ + name);
  return path_ + name + "/";
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool PathExists(const std::string& path) { return fs::exists(path); }

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // A missing or unreadable folder gives an empty list instead of an exception.
  for (const auto& e : fs::directory_iterator(dir, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void CopyAccessFixture(const std::string& name, const std::string& dst) {
  fs::copy_file(AccessFixturePath(name), dst, fs::copy_options::overwrite_existing);
  // Owner-only read and write, whatever mode the fixture had.
  fs::permissions(dst, fs::perms::owner_read | fs::perms::owner_write);
}

void WriteCraftedArchive(const std::string& path, const TArchiveSpec& spec) {
  const std::string phrase = Deployment().ArchivePassPhrase;
  // An empty password in the spec means the deployment pass phrase.
  const std::string blockPw = spec.blockPassword.empty() ? phrase : spec.blockPassword;
  const std::string payloadPw = spec.payloadPassword.empty() ? phrase : spec.payloadPassword;

  std::string header = spec.magic;
  header += spec.kind;
  header += static_cast<char>(spec.version);
  // Only version 2 and later carry the database and company names, each behind a single length
  // byte.
  if (spec.version >= 2) {
    header += static_cast<char>(spec.dbName.size());
    header += spec.dbName;
    header += static_cast<char>(spec.company.size());
    header += spec.company;
  }
  const TDateTime date = *ParseDateTimeText("2024-05-17 10:20:30");
  uint64_t dateBits;
  // The date's raw 8 bytes go into the header lowest first.
  std::memcpy(&dateBits, &date, 8);
  header += Le(dateBits, 8);
  TVersion app, base;
  TextToVersion(kAppVersionText, app);
  TextToVersion("3.1.2.7", base);
  for (const auto& v : {app, base}) {
    const auto b = VersionToBytes(v);
    header.append(reinterpret_cast<const char*>(b.data()), b.size());
  }
  const auto block = EncryptPassword(blockPw);
  header.append(reinterpret_cast<const char*>(block->data()), block->size());

  TMemorySource dumpSrc(spec.dump);
  TMemorySink compressed;
  if (!MakeArchiveCodec()->Compress(dumpSrc, compressed)) throw std::runtime_error("compress");
  TCbcCipher cipher(DeriveArchiveKey(payloadPw));
  // The ciphertext buffer is the compressed size, so Encrypt writes exactly that many bytes.
  std::string payload(compressed.out.size(), '\0');
  cipher.Encrypt(reinterpret_cast<const uint8_t*>(compressed.out.data()),
                 reinterpret_cast<uint8_t*>(payload.data()), payload.size());
  // Flips bits in one payload byte after encryption; at() throws if the index is past the payload.
  if (spec.corruptAt) payload.at(*spec.corruptAt) ^= 0x5A;

  std::string file = header + payload;
  // Cuts the whole file, header included, so a small size can truncate inside the header.
  if (spec.truncateTo) file.resize(*spec.truncateTo);
  WriteFileBytes(path, file);
}

class TRecordingWaitWindow : public IWaitWindow {
 public:
  explicit TRecordingWaitWindow(TRecordingJobUi& ui) : ui_(ui), inner_(MakeConsoleWaitWindow()) {}
  std::string LabelText() const override { return inner_->LabelText(); }
  void SetLabelText(const std::string& text) override { inner_->SetLabelText(text); }
  void ShowModal() override {
    {
      std::lock_guard<std::mutex> lock(ui_.mutex_);
      ui_.labels_.push_back(inner_->LabelText());
    }
    inner_->ShowModal();
  }
  void Close() override { inner_->Close(); }

 private:
  TRecordingJobUi& ui_;
  std::unique_ptr<IWaitWindow> inner_;
};

std::unique_ptr<IWaitWindow> TRecordingJobUi::CreateWaitWindow() {
  return std::make_unique<TRecordingWaitWindow>(*this);
}

void TRecordingJobUi::ShowMessage(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.push_back(text);
}

std::vector<std::string> TRecordingJobUi::Messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

std::vector<std::string> TRecordingJobUi::Labels() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return labels_;
}

std::string RandomBytes(size_t size) {
  // The fixed seed gives the same bytes for the same size on every call.
  std::mt19937 generator(20240517);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

std::string DecryptPayload(const std::string& encrypted) {
  // Decrypts only with the deployment pass phrase, so archives crafted with another payload
  // password fail here.
  TCbcCipher cipher(DeriveArchiveKey(Deployment().ArchivePassPhrase));
  std::string plain(encrypted.size(), '\0');
  if (!cipher.Decrypt(reinterpret_cast<const uint8_t*>(encrypted.data()),
                      reinterpret_cast<uint8_t*>(plain.data()), plain.size()))
    throw std::runtime_error("decrypt");
  return plain;
}

std::string InflatePayload(const std::string& compressed) {
  TMemorySource source(compressed);
  TMemorySink sink;
  if (!MakeArchiveCodec()->Decompress(source, sink)) throw std::runtime_error("inflate");
  return sink.out;
}

std::string CompressDump(const std::string& dump) {
  TMemorySource source(dump);
  TMemorySink sink;
  if (!MakeArchiveCodec()->Compress(source, sink)) throw std::runtime_error("compress");
  return sink.out;
}
