// Photograph scheduling for an observation instrument: one start time per
// photograph, a photograph that does not fit is left out and loses its
// revenue. Reached only when a host program points Corvane::bep at a BEP.
#ifndef CVN_BEP_H
#define CVN_BEP_H

#include <iosfwd>
#include <vector>

#include "core/cvntypes.h"

class WCSP;

class BEP {
public:
    // Photograph i is numbered i + 1 in files and output.
    int photoCount = 0;
    std::vector<int> duration;
    std::vector<int> earliest;
    // Latest start; the start latest + 1 means that the photograph is not
    // taken.
    std::vector<int> latest;
    std::vector<Cost> revenue;
    // Transition delay from photograph a to photograph b at a * n + b.
    std::vector<int> delay;

    void read(const char* fileName, WCSP* wcsp);
    // The schedule of the current complete assignment, on standard output.
    void printSolution(WCSP* wcsp);
    void printSolution(WCSP* wcsp, std::ostream& os);

private:
    void buildProblem(WCSP* wcsp);
};

#endif
