# The sanitizers' run-time options for every test of a -DQEV_SANITIZE=ON
# build: ctest reads this file before it starts the tests, and the tests and
# the servers they start inherit the environment. A developer's own
# ASAN_OPTIONS or UBSAN_OPTIONS come after these and win.
#
# detect_stack_use_after_return: a coroutine or a callback that keeps a
# pointer into a frame that has returned is the fault this code base is the
# most prone to. Leak checks are on (LeakSanitizer's default on Linux, said
# here so that it stays so), and so is the check of the order in which the
# units' globals are made. Undefined behaviour already ends the program
# (-fno-sanitize-recover=all); halt_on_error says so again for a developer
# who builds with recovery, and the stack says where.
set(ENV{ASAN_OPTIONS} "detect_stack_use_after_return=1:detect_leaks=1:check_initialization_order=1:$ENV{ASAN_OPTIONS}")
set(ENV{UBSAN_OPTIONS} "halt_on_error=1:print_stacktrace=1:$ENV{UBSAN_OPTIONS}")
