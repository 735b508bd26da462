#pragma once
// The school calendar from the command line, for a box without a screen:
//   qcring --import-calendar FILE.ics [--dry-run] [--make-up-weekday N] [--list-calendar] [--folder DIR]
//   qcring --list-calendar [--folder DIR]
// Prints the program folder it works on, what an import changes (or, with --dry-run, would
// change) and what it leaves out and why; with both actions it imports first, then lists.
// Runs beside a running qcring (it only writes table 校历, which the running system reads
// again within a minute), never as a second copy of it, and ends when done.
namespace calendarcommand {

// Whether the arguments ask for a calendar command rather than the bell system.
bool isRequested(int argc, char* argv[]);
// Runs it: 0 when done, 1 with a message on standard error when not.
int run(int argc, char* argv[]);

} // namespace calendarcommand
