#pragma once
// The two secrets set on a box without a screen, beside a running qcring (never as a second
// copy of it), each read as one line from standard input (its line end is not part of it):
//   echo 'the password' | qcring --set-web-password [--folder DIR]
//     stores the web console password's argon2id hash (网页密码); it applies from the next
//     login.
//   echo 'the token' | qcring --set-metrics-token [--folder DIR]
//     stores the /metrics bearer token's SHA-256 (指标令牌); an empty line makes a new random
//     token and prints it once.
namespace webpassword {

bool isRequested(int argc, char* argv[]);
// 0 when stored (and says so), 1 with a message on standard error when not.
int run(int argc, char* argv[]);

} // namespace webpassword

namespace metricstoken {

bool isRequested(int argc, char* argv[]);
int run(int argc, char* argv[]);

} // namespace metricstoken
