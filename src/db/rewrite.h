// A rewrite of QUORIX.DAT, all or nothing, through the folder transaction:
// the new database is staged from the old one's bytes (the records that do
// not change keep them), the lines taken out are staged for the file that
// keeps them, and both are put in place together.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "files/files.h"
#include "program/folder_transaction.h"

namespace qk {

class DatabaseRewrite {
 public:
  // Resolves the database and the file that gains the lines taken out (none
  // for a rewrite that takes nothing out), and stages the new database.
  // With `along`, a reader of the database opened before, the old bytes
  // are taken from its reading as it goes on (up to where it stands), not
  // read a second time.
  DatabaseRewrite(Files& files, std::optional<Grown> grown,
                  std::optional<TextFile> along = std::nullopt);

  // The old database's bytes from where the copy stands up to `to`: into the
  // new database, into the lines taken out, or nowhere.
  void Keep(off_t to);
  void TakeOut(off_t to);
  void Skip(off_t to);
  // The old bytes from `from` on, read elsewhere (on another thread): the
  // copy takes them from here while it stands among them, until the next.
  void Give(off_t from, std::string_view bytes);
  off_t at() const { return at_; }
  // The database as it stood when the rewrite began.
  const Files::Target& database() const { return dat_; }

  // One record line in the rewrite's form into the new database.
  void WriteRecord(std::string_view text, std::string_view answer, std::string_view points);

  // The rest of the old database (and what follows an end-of-data byte in
  // it, as it stands) into the new one; then everything is put in place.
  void Commit();

 private:
  struct Out {
    TextFile file;
    bool open_line = false;  // the last byte written is no line end
  };
  void Copy(off_t to, Out* out);
  void EndLine(Out& out);

  Files& files_;
  FolderTransaction tx_;
  Files::Target dat_, grown_target_;
  bool grows_ = false;
  bool took_out_ = false;  // a line went to the grown file
  TextFile raw_;
  bool along_ = false;  // raw_ is the reader's
  std::string room_;    // bytes read again for a copy that fell behind the reader
  off_t given_from_ = 0;
  std::string_view given_;
  bool moved_ = false;  // raw_ lags behind: bytes were given
  Out out_, gained_;
  off_t at_ = 0;
};

}  // namespace qk
