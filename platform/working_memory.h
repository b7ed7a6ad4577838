#pragma once
// The program's heap, set up once at start-up so that the first large
// calculation does not pay for fresh memory page by page.
//
// A list of a few MB written for the first time faults in every 4 kB page;
// on a virtual machine one such fault costs tens of microseconds, so the
// first Calculate of a protein's isotope pattern spent more time on faults
// than on the pattern. The heap is grown once by a reserve whose 2 MB
// blocks are asked to become huge pages (a hint: where the system gives
// none, nothing changes), and lists up to 32 MB are taken from the heap and
// reused there instead of being mapped and unmapped on each call. Nothing is
// touched here: memory becomes resident only as it is used.

// Call once, early, on the main thread. Does nothing where the C library
// offers no such tuning (or a memory checker replaces it).
void PrepareWorkingMemory();
