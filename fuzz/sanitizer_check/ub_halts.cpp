// Overflows a signed integer on purpose and then exits with success. Built
// with handlers that stop the program, it never reaches the exit; the test
// that runs it expects it to fail.
#include <climits>
#include <cstdio>

int main()
{
    volatile int big = INT_MAX;
    volatile int one = 1;
    int sum = big + one; // undefined: the sanitizer reports it here
    std::printf("continued after undefined behaviour (%d)\n", sum);
    return 0;
}
