// The identity of a split: a random name that dicer gives every split and stores in each of its
// parts, and that the fitting program records beside the results it fits to that part, so that
// results are merged only with the split they were fitted to.
//
//   const std::string id = Orvanta::newSplitIdentity();                  // 32 hex digits, 128 random bits
//   Orvanta::writeSplitIdentity(Orvanta::splitIdentityPath(partDir), id);
//   std::optional<std::string> held = Orvanta::readSplitIdentity(Orvanta::splitIdentityPath(partDir));
//   // no value: a part (or results) of an earlier version of the programs, which has none
#pragma once

#include <optional>
#include <string>

namespace Orvanta {

// "SplitId" in a part directory: the identity of the split that wrote the part.
std::string splitIdentityPath(const std::string& partDir);
// "FittedSplitId" in a part directory: the identity of the split its results were fitted to.
std::string fittedSplitIdentityPath(const std::string& partDir);

// A new identity: 128 bits from the system's random source (getrandom, else /dev/urandom) as 32
// lowercase hex digits. Throws PartMatrixError when the system gives no random bytes.
std::string newSplitIdentity();

// Writes `identity` and a newline to `path`. Throws PartMatrixError naming the file on failure.
void writeSplitIdentity(const std::string& path, const std::string& identity);

// The identity stored in `path`; no value when there is no such file. Throws PartMatrixError naming
// the file when it cannot be read or does not hold an identity.
std::optional<std::string> readSplitIdentity(const std::string& path);

}  // namespace Orvanta
