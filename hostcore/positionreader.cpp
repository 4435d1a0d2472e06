/*
 * Reads the position through the driver and accepts it only when the line shows a numeric answer
 * to the azimuth query. A read that passes is also kept with its time, which lastGood and
 * lastGoodAge report.
 */
#include "hostcore/positionreader.h"

#include "contract/hostcodes.h"
#include "host/domedriverinterface.h"
#include "hostcore/linefinding.h"
#include "hostcore/linewatch.h"
#include "hostcore/polltimer.h"
#include "hostcore/unitverbs.h"

bool azimuthAnswered(const LineWatch& line, std::size_t mark) {
    return answeredWithNumber(line, UnitVerbs::Azimuth, mark);
}

LineFinding findAzimuthMissing(const LineWatch& line, std::size_t mark) {
    return findNumberMissing(line, UnitVerbs::Azimuth, mark);
}

PositionReader::PositionReader(DomeDriverInterface& dome, const LineWatch& line, const PollTimer& timer)
    : dome(dome), line(line), timer(timer) {}

PositionRead PositionReader::read() {
    PositionRead read;
    // Taken before the driver call: a later mark would lie past the exchange to be judged.
    const std::size_t mark = line.exchanges();
    read.hostCode = dome.dapiGetAzEl(&read.position.azimuth, &read.position.elevation);
    if (read.hostCode != 0) {
        read.problem = describeHostCode(read.hostCode);
        return read;
    }
    read.fresh = azimuthAnswered(line, mark);
    if (!read.fresh) {
        read.problem = "the unit did not answer the azimuth read with a number";
        read.finding = findAzimuthMissing(line, mark);
        return read;
    }
    // Failed reads have returned by now, so value and time change together.
    good = read.position;
    goodAt = timer.now();
    return read;
}

double PositionReader::lastGoodAge() const { return timer.now() - goodAt; }
