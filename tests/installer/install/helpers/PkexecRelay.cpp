// Stands in for pkexec in the privileged-installation tests: it hands its arguments and its
// standard input, output and error to the test, which runs the program as root with a clean
// environment (as pkexec does) and sends back the exit status, which this program exits with.
//
//   korvi-test-pkexec <program> [<argument>...]     the test's socket is $KORVI_TEST_PKEXEC_SOCKET
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    const char* socketPath = std::getenv("KORVI_TEST_PKEXEC_SOCKET");
    if (!socketPath || argc < 2) {
        std::fprintf(stderr, "korvi-test-pkexec: no socket or no program\n");
        return 127;
    }
    const int relay = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath, sizeof address.sun_path - 1);
    if (relay < 0 || ::connect(relay, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("korvi-test-pkexec: connect");
        return 127;
    }
    std::string arguments;
    for (int i = 1; i < argc; ++i) arguments.append(argv[i]).push_back('\0');

    int descriptors[3] = {0, 1, 2};
    char control[CMSG_SPACE(sizeof descriptors)] = {};
    iovec part{arguments.data(), arguments.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof descriptors);
    std::memcpy(CMSG_DATA(header), descriptors, sizeof descriptors);
    if (::sendmsg(relay, &message, 0) < 0) {
        std::perror("korvi-test-pkexec: send");
        return 127;
    }
    int status = 127;
    if (::recv(relay, &status, sizeof status, 0) != sizeof status) return 127;
    return status;
}
