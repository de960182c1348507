/*
 * lookdiff DRAWN KEPT [MARKED]
 *
 * Judges a screenshot of a window (DRAWN) against its kept picture in
 * tests/looks/ (KEPT) by the rule of tests/LookDifference.h, so that a session
 * judges the looks as the widget tier does. Prints one line: the difference,
 * or how many pixels differ within the rule. When they differ and MARKED is
 * given, writes there the kept picture with the pixels beyond the rule in
 * magenta.
 *
 * Exits 0 when the window is drawn as kept, 1 when it differs, 2 when a
 * picture cannot be read or written, or on a usage error.
 */
#include "tests/LookDifference.h"

#include <QImage>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: lookdiff DRAWN KEPT [MARKED]\n");
        return 2;
    }
    const QImage drawn(QString::fromLocal8Bit(argv[1]));
    if (drawn.isNull()) {
        std::fprintf(stderr, "lookdiff: cannot read the picture %s\n", argv[1]);
        return 2;
    }
    const QImage kept(QString::fromLocal8Bit(argv[2]));
    if (kept.isNull()) {
        std::fprintf(stderr, "lookdiff: cannot read the picture %s\n", argv[2]);
        return 2;
    }
    QImage marked;
    const looks::Difference d = looks::lookDifference(drawn, kept, &marked);
    std::printf("%s\n", looks::describe(d).c_str());
    if (d.none())
        return 0;
    if (argc == 4 && !marked.isNull() && !marked.save(QString::fromLocal8Bit(argv[3]))) {
        std::fprintf(stderr, "lookdiff: cannot write %s\n", argv[3]);
        return 2;
    }
    return 1;
}
