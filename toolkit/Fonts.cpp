#include "toolkit/Fonts.h"

#include <QFontDatabase>
#include <QHash>
#include <QStringList>

#include <fontconfig/fontconfig.h>

#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tk {

namespace {

struct FaceChoice {
    const QString &design;
    QStringList installed; // in order of preference
};

const FaceChoice kChoices[] = {
    {kGothic, {QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans Mono CJK JP")}},
    {kPGothic, {QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")}},
    {kExtraBold, {QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAGothic")}},
};

// The installed face each design face is drawn with, chosen once. A font that
// names an installed face is matched at once; one that names a missing face
// first has the system asked for every face that could stand in for it, which
// takes milliseconds for each size and weight of the design.
const QString &drawnFace(const QString &design)
{
    static const QHash<QString, QString> chosen = [] {
        QHash<QString, QString> faces;
        const QStringList families = QFontDatabase::families();
        for (const FaceChoice &choice : kChoices) {
            for (const QString &face : choice.installed) {
                if (families.contains(face, Qt::CaseInsensitive)) {
                    faces.insert(choice.design, face);
                    break;
                }
            }
        }
        return faces;
    }();
    const auto it = chosen.constFind(design);
    return it == chosen.cend() ? design : *it;
}

// Reading the configuration, which Qt has fontconfig do when the first font is
// looked up, parses dozens of files: about a fifth of the work on the way to
// the first window. Fontconfig keeps what it read for the whole program.
struct Reader {
    std::thread thread;
    void wait()
    {
        if (thread.joinable())
            thread.join();
    }
    ~Reader() { wait(); }
};

Reader &configurationReader()
{
    static Reader reader;
    return reader;
}

} // namespace

void ReadFontConfigurationAhead()
{
    Reader &reader = configurationReader();
    reader.wait();
    reader.thread = std::thread([] {
        // Only spare processor time: where there is none, the main thread,
        // which waits for the reading only once it needs the fonts, goes first.
        setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 19);
        FcInit();
    });
}

void installFontSubstitutions()
{
    configurationReader().wait();
    for (const FaceChoice &choice : kChoices)
        QFont::insertSubstitutions(choice.design, choice.installed);
}

QFont designFont(const QString &face, int pixelHeight, bool bold, bool underline)
{
    QFont font(drawnFace(face));
    font.setPixelSize(pixelHeight);
    // The extra-bold face is drawn with the heaviest weight of its substitute.
    font.setWeight(face == kExtraBold ? QFont::Black : bold ? QFont::Bold : QFont::Normal);
    font.setUnderline(underline);
    return font;
}

} // namespace tk
