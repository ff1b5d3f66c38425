/* Linked into every test program of the ARM cross build, which runs under
 * user-mode emulation (scripts/arm-emulate.sh). There the kernel cannot
 * start an ARM program by itself: qemu-arm hands execve straight to the
 * host. This execv, which takes the place of the C library's in the test
 * programs (runProgram's and GoogleTest's "threadsafe" death tests both call
 * it), runs an ARM program under the emulator command in
 * HALCYRA_TEST_EMULATOR instead ("/usr/bin/qemu-arm -cpu pxa270"); host
 * programs and runs without that variable go to execve unchanged.
 *
 * It runs in freshly forked children, so it allocates nothing. */
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

/* A 32-bit little-endian ELF file for the ARM architecture (EM_ARM = 40). */
bool isArmElf(const char* path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned char h[20];
    ssize_t got = read(fd, h, sizeof(h));
    close(fd);
    return got == (ssize_t) sizeof(h) && memcmp(h, "\177ELF", 4) == 0 && h[4] == 1 && h[5] == 1 &&
           h[18] == 40 && h[19] == 0;
}

} // namespace

extern "C" int execv(const char* path, char* const argv[])
{
    const char* emulator = getenv("HALCYRA_TEST_EMULATOR");
    if (!emulator || !*emulator || !isArmElf(path))
        return execve(path, argv, environ);

    enum { kMaxArgs = 512 };
    char words[1024];
    char* args[kMaxArgs];
    size_t n = 0;
    if (strlen(emulator) >= sizeof(words)) {
        errno = E2BIG;
        return -1;
    }
    strcpy(words, emulator);
    char* save = nullptr;
    for (char* w = strtok_r(words, " \t", &save); w; w = strtok_r(nullptr, " \t", &save)) {
        if (n + 2 >= kMaxArgs) {
            errno = E2BIG;
            return -1;
        }
        args[n++] = w;
    }
    if (n == 0)
        return execve(path, argv, environ);

    /* The emulator takes the program's path in place of its argv[0]. */
    args[n++] = const_cast<char*>(path);
    for (size_t i = 1; argv[0] && argv[i]; ++i) {
        if (n + 1 >= kMaxArgs) {
            errno = E2BIG;
            return -1;
        }
        args[n++] = argv[i];
    }
    args[n] = nullptr;
    if (strchr(args[0], '/'))
        return execve(args[0], args, environ);
    return execvp(args[0], args);
}
