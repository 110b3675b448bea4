// What a test file starts with: the harness, and its names as the tests use
// them, without the test:: in front.
#pragma once

#include "support/harness.h"

namespace qk {

using test::AddedLine;
using test::Describe;
using test::ErrorOf;
using test::FileExists;
using test::FolderBytes;
using test::FolderState;
using test::Headless;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

}  // namespace qk
