// The steps of a conversion: the one list that the run, its progress and the platform's rewrite in place
// name them by.
#pragma once

namespace datesort {

// The moments of a conversion, at which the progress is reported.
enum class TConvertStep {
    Waiting, // another run that replaces the same page holds it; this one waits (at most RunWait)
    Loaded,  // the page is mapped or read, nothing of it scanned yet
    Sorted,  // the sections are sorted and the log handed over; no output exists yet
    Created, // the output is started (a file beside the target, or the target readied for a rewrite in
             // place), nothing written to it yet
    Writing, // the first piece of the output is written
    Flushed, // the whole output is written and flushed, just before it takes the target's place
    // A rewrite in place (the target keeps its identity) goes on in these steps after Flushed:
    JournalWritten,  // the new page is written to the journal, not yet flushed
    JournalFlushed,  // the journal and its folder are flushed; the target not yet touched
    Rewriting,       // the first half of the target is rewritten
    Rewritten,       // the whole target is rewritten and cut to its size, not yet flushed
    JournalRemoving, // the target is flushed; the journal is about to be removed
};

} // namespace datesort
