// The steps of a rewrite in place at which the journal's kill tests end the program, and what each leaves:
// one table for the POSIX and the Windows tests.
#pragma once

#include "datesort/Steps.h"

namespace datesort::test {

// What the target holds after the kill.
enum class TPageState { Old, Mixed, New };

struct TKillCase {
    const char* Name;
    TConvertStep Step;
    TPageState Page;
    bool JournalLeft;
};

inline constexpr TKillCase KillCases[] = {
    {"while the output is written (held in memory)", TConvertStep::Writing, TPageState::Old, false},
    {"once the output is complete", TConvertStep::Flushed, TPageState::Old, false},
    {"after the journal's write", TConvertStep::JournalWritten, TPageState::Old, true},
    {"after the journal's flush", TConvertStep::JournalFlushed, TPageState::Old, true},
    {"during the rewrite", TConvertStep::Rewriting, TPageState::Mixed, true},
    {"after the rewrite", TConvertStep::Rewritten, TPageState::New, true},
    {"before the journal's removal", TConvertStep::JournalRemoving, TPageState::New, true},
};

} // namespace datesort::test
