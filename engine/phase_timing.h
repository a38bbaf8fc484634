// An optional observer of where a conversion spends its time, for the benchmark. Off (null)
// by default; the engine then pays one test of a pointer at each mark.
#pragma once

enum class ConvertPhase {
    DocumentStart,  // a document is about to be opened
    DocumentEnd,    // the worker is about to post a document's result, whatever ended it
    PageStart,      // a page is about to be rendered
    Rendered,       // MuPDF has rendered the page
    TemporaryPng,   // MuPDF has written the temporary PNG
    Loaded,         // the writer has loaded the temporary PNG
    Drawn,          // the writer has drawn it onto the white surface
    Saved,          // the writer has saved the page file
    PageEnd,        // everything for the page is cleaned up
};

// Called on the worker thread at every mark; it must be set before the job starts.
using ConvertPhaseObserver = void (*)(ConvertPhase phase);
inline ConvertPhaseObserver g_convertPhaseObserver = nullptr;

inline void MarkConvertPhase(ConvertPhase phase)
{
    if (g_convertPhaseObserver) g_convertPhaseObserver(phase);
}
