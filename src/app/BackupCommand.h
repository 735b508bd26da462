#pragma once
// The school's stores in one archive and back, from the command line (BackupArchive):
//   qcring --backup FILE [--folder DIR]
//     everything the school keeps in the program folder, beside a running qcring: the two
//     databases as SQLite snapshots (VACUUM INTO: one read transaction, so each file is as
//     one moment left it however the running system writes meanwhile), Set.ini, the web
//     console's certificate and key when they are in the folder, emergency.json, 升旗音乐.mp3,
//     铃声/, 应急/, 录音/ and 作息表备份/. The log and schedule.mark are the box's, not the
//     school's, and stay out.
//   qcring --restore FILE [--folder DIR]
//     checks the whole archive in a folder beside the program folder, then moves the program
//     folder aside as <folder>.before-restore-yyyyMMdd-HHmmss and the restored one into its
//     place; a folder that does not exist yet is made. Refused while the bell system runs on
//     this machine (it holds the stores open): it holds the machine's lock meanwhile.
namespace backupcommand {

bool isRequested(int argc, char* argv[]);
// 0 when done (and says what), 1 with a message on standard error when not.
int run(int argc, char* argv[]);

} // namespace backupcommand
