// korvi-pack: writes the tar.gz archive of one bundle folder (entries "<bundle name>/…"), for the
// archives the installer carries.
//
//   korvi-pack <bundle folder> <archive.tar.gz>
#include <QCoreApplication>
#include <cstdio>

#include "platform/archive/Archive.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: korvi-pack <bundle folder> <archive.tar.gz>\n");
        return 2;
    }
    auto written = platform::archive::createTarGz(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    if (!written) {
        std::fprintf(stderr, "korvi-pack: %s\n",
                     platform::archive::toString(written.error()).toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
