#pragma once
// Sets the web console's password on a box without a screen:
//   echo 'the password' | qcring --set-web-password [--folder DIR]
// Reads one line from standard input (its line end is not part of the password) and stores
// its argon2id hash in Set.ini (网页密码). Runs beside a running qcring, never as a second
// copy of it; the running system checks logins against the stored hash, so the new password
// applies from the next login.
namespace webpassword {

bool isRequested(int argc, char* argv[]);
// 0 when stored (and says so), 1 with a message on standard error when not.
int run(int argc, char* argv[]);

} // namespace webpassword
