// The readers of quorkeep-db import: the first byte picks the form, the
// rest is the file. Every form reads any bytes to its end or to a parse
// error, never holds a field past its bound, and gives items in order; the
// sniffer says the same of the file in pieces as whole; the nearest forms
// give code page 437 text without control codes beyond the file's own.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "base/utf8.h"
#include "db/transfer_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto format = static_cast<qk::TransferFormat>(data[0] % 5);
  const std::string file(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool json = format == qk::TransferFormat::kJson || format == qk::TransferFormat::kOpentdb;

  std::stringbuf buf(file);
  qk::TransferSource src(buf, json);
  uint64_t last = 0;
  bool first = true;
  try {
    qk::ReadTransferItems(format, src, [&](qk::TransferItem& item) {
      for (const qk::TransferField* f :
           {&item.question, &item.answer, &item.points, &item.type, &item.difficulty}) {
        // Entities decode to fewer bytes than they take: no field past the bound.
        if (f->text.size() > qk::kTransferFieldKept) std::abort();
      }
      if (!first && item.where <= last && !json) std::abort();         // lines go forward
      if (json && item.where != (first ? 0 : last + 1)) std::abort();  // indexes one by one
      first = false;
      last = item.where;
      qk::Utf8Decoding d = qk::Utf8ToCp437Nearest(item.question.text);
      if (d.ok && d.text.find('?') != std::string::npos &&
          item.question.text.find('?') == std::string::npos)
        std::abort();  // a refused character only shows as '?'
    });
  } catch (const qk::TransferParseError&) {
  }

  // The sniffer: whole, and in pieces of seven bytes.
  qk::Utf8Sniffer whole, pieces;
  whole.Feed(file);
  for (size_t at = 0; at < file.size(); at += 7) pieces.Feed(std::string_view(file).substr(at, 7));
  if (whole.IsUtf8() != pieces.IsUtf8()) std::abort();
  qk::DecodeHtmlEntities(file);
  return 0;
}
