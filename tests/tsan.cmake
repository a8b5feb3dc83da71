# ThreadSanitizer's run-time options for every test of a -DQEV_TSAN=ON build:
# ctest reads this file before it starts the tests, and the tests inherit
# the environment. A developer's own TSAN_OPTIONS come after these and win.
#
# halt_on_error: the first report ends the program, with TSan's exit code
# (66), so that a report fails its test however the test itself ends.
# second_deadlock_stack: a lock-order report shows where both locks were
# taken. history_size: a deeper record of each thread's past accesses, so
# that a report on memory touched long before still shows both stacks.
# The suppressions (tests/tsan.supp) name only code we cannot change.
set(ENV{TSAN_OPTIONS} "halt_on_error=1:exitcode=66:second_deadlock_stack=1:history_size=4:suppressions=${CMAKE_CURRENT_LIST_DIR}/tsan.supp:$ENV{TSAN_OPTIONS}")
