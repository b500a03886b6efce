// Each family of operations lists its own registry entries, at the end of
// the file that implements it; the registry joins them.
#ifndef QUORLANE_BRIDGE_FAMILIES_H
#define QUORLANE_BRIDGE_FAMILIES_H

#include <span>

#include "quorlane/Operations.h"

namespace quorlane::families {

std::span<const Operation> fording();              // bridge/fording.cpp
std::span<const Operation> fileReferences();       // bridge/file_references.cpp
std::span<const Operation> datesFromText();        // bridge/dates_from_text.cpp
std::span<const Operation> stringModifications();  // text/string_modifications.cpp
std::span<const Operation> delimitedText();        // text/delimited_text.cpp
std::span<const Operation> tableReshaping();       // lists/table_reshaping.cpp
std::span<const Operation> listEditing();          // lists/list_editing.cpp
std::span<const Operation> blanks();               // lists/blanks.cpp
std::span<const Operation> sortingMerging();       // lists/sorting_merging.cpp
std::span<const Operation> searching();            // lists/searching.cpp
std::span<const Operation> mathFunctions();        // numbers/math_functions.cpp
std::span<const Operation> fileInformation();      // host/file_information.cpp
std::span<const Operation> imageMetadata();        // host/image_metadata.cpp
std::span<const Operation> clicks();               // host/clicks.cpp
std::span<const Operation> version();              // host/version.cpp

}  // namespace quorlane::families

#endif  // QUORLANE_BRIDGE_FAMILIES_H
