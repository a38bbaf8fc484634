// The allocator during a job. glibc gives every freed block above its mmap threshold (at most
// a few hundred KB) straight back to the system, so the buffers of every page, a few MB each
// (MuPDF's pixmap and PNG rows, our image), would be mapped and faulted in afresh page after
// page. Once this has run, such blocks stay in the heap for the next page.
#pragma once

// Process-wide and lasting; cheap to call again.
void KeepPageBuffersInHeap();
