#include "shell/explode_file.h"

#include <memory>
#include <new>

#include "codec/explode.h"
#include "dos/error_sites.h"
#include "dos/file_stream.h"

namespace {

// The callbacks get only a buffer and a count, so the streams and the count of input not yet
// handed over live here: one decompression at a time.
FileStream SourceStream;
FileStream DestStream;
int32_t BytesLeft;

constexpr size_t kMaxNameLength = 79;

}  // namespace

ExplodeOutcome LastExplode;

uint16_t ExplodeRead(uint8_t* buffer, uint16_t& size) {
  uint16_t n = BytesLeft < static_cast<int32_t>(size) ? static_cast<uint16_t>(BytesLeft) : size;
  SourceStream.Read(buffer, n);
  BytesLeft -= n;
  return SourceStream.Failed() ? 0 : n;
}

uint16_t ExplodeWrite(uint8_t* buffer, uint16_t& size) {
  DestStream.Write(buffer, size);
  if (DestStream.Failed()) return 0;
  LastExplode.written += size;
  return size;
}

int16_t ExplodeFile(const std::string& source, const std::string& destination) {
  const std::string source_name = source.substr(0, kMaxNameLength);
  const std::string destination_name = destination.substr(0, kMaxNameLength);
  LastExplode = ExplodeOutcome{};

  SourceStream.OpenRead(source_name.c_str());
  if (SourceStream.Failed()) {
    SourceStream.Close();
    return kExplodeNoSource;
  }
  int64_t size = SourceStream.Size();
  BytesLeft = size < 0 ? 0 : size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
  DestStream.Create(destination_name.c_str());
  if (DestStream.Failed()) {
    SourceStream.Close();
    DestStream.Close();
    return kExplodeNoDestination;
  }
  // The run-time's memory manager ends the program when a request cannot be met, before the
  // -3 result could be returned.
  std::unique_ptr<uint8_t[]> work_area(new (std::nothrow) uint8_t[EXPLODE_WORK_SIZE]);
  if (!work_area) RunError(kErrorOutOfMemory, site::kWorkAreaAlloc);

  uint16_t result = Explode(ExplodeRead, ExplodeWrite, work_area.get());
  LastExplode.end_met = ExplodeEndMet(work_area.get());
  LastExplode.write_failed = DestStream.Failed();
  work_area.reset();  // released before the streams are closed
  SourceStream.Close();
  DestStream.Close();
  return static_cast<int16_t>(result);
}
