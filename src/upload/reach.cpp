/*
 * Judges one device address from the evidence gathered about it, and puts verdicts into words.
 * judgeReach() works from its arguments alone and reads no clock, so a caller that gets Pending
 * calls it again with fresh evidence. reachKey() is derived from reachWord(), and in the text
 * functions a value outside the listed cases ends at the Unknown text.
 */
#include "reach.h"

namespace kvc {

QString reachWord(Reach reach)
{
    switch (reach) {
    case Reach::Pending:
        return QStringLiteral("pending");
    case Reach::Reached:
        return QStringLiteral("reached");
    case Reach::NoAnswer:
        return QStringLiteral("no answer");
    case Reach::Refused:
        return QStringLiteral("refused");
    case Reach::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QString reachKey(Reach reach)
{
    // Only a word with a space changes: "no answer" becomes "no-answer".
    return reachWord(reach).replace(QLatin1Char(' '), QLatin1Char('-'));
}

QString reachMeaning(Reach reach, int port)
{
    switch (reach) {
    case Reach::Pending:
        return QStringLiteral("no verdict yet");
    case Reach::Reached:
        return QStringLiteral("its network answered (nothing is read back from its program)");
    case Reach::NoAnswer:
        return QStringLiteral("switched off, absent or wrong address?");
    case Reach::Refused:
        return QStringLiteral("the device is there, but nothing listens on port %1").arg(port);
    case Reach::Unknown:
        break;
    }
    return QStringLiteral("no verdict from the network (a routed network, or none in time)");
}

bool isUnreached(Reach reach)
{
    return reach == Reach::NoAnswer || reach == Reach::Refused;
}

Reach judgeReach(const ReachEvidence &evidence, bool final)
{
    const Reach undecided = final ? Reach::Unknown : Reach::Pending;
    switch (evidence.route) {
    case ReachRoute::Gateway:
    case ReachRoute::None:
        // An error from a router says nothing certain about the device.
        return Reach::Unknown;
    case ReachRoute::Local:
        if (evidence.refused)
            return Reach::Refused;
        // The neighbour entry plays no part here: after 0.1 s of quiet the verdict is still
        // undecided, after 0.25 s it is Reached.
        return evidence.quiet >= ReachGrace ? Reach::Reached : undecided;
    case ReachRoute::Direct:
        break;
    }
    // Only a host that is there answers with port unreachable.
    if (evidence.refused)
        return Reach::Refused;
    if (evidence.hostUnreachable || evidence.neighbour == ReachNeighbour::Failed)
        return Reach::NoAnswer;
    // A stale entry may outlive its device, so it counts only when the neighbour was confirmed
    // after the first datagram; Absent and Incomplete stay undecided.
    const bool resolved = evidence.neighbour == ReachNeighbour::Reachable
                          || evidence.neighbour == ReachNeighbour::Static
                          || (evidence.neighbour == ReachNeighbour::Stale
                              && evidence.confirmedSinceFirst);
    if (resolved)
        return evidence.quiet >= ReachGrace ? Reach::Reached : undecided;
    return undecided;
}

} // namespace kvc
