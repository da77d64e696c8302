/*
 * Prints the command-line help. The text is fixed except for the path given by the caller and
 * three default values, which are taken from the program's own constants and settings instead of
 * being typed into the text. Nothing is parsed or changed here: the option list is plain text, so
 * it has to be kept in step by hand with the code that reads the options.
 */
#include <iostream>

#include "frontend/cvncommandline.h"

void help_msg(const char* commandPath)
{
    // The help goes to std::cerr, so it stays out of results redirected from standard output.
    std::ostream& os = std::cerr;
    os << "*************************" << std::endl;
    os << "* Corvane Help Message *" << std::endl;
    os << "*************************" << std::endl;
    os << std::endl;
    os << "Command line is:" << std::endl;
    // The path is printed as a directory in front of the program name: bin gives bin/Corvane
    // problem_filename [options].
    os << commandPath << "/Corvane" << " problem_filename [options]" << std::endl;
    os << std::endl;
    os << "Available options are (use symbol \":\" after an option to remove a default option):" << std::endl;
    os << "   -ub=[integer] : initial problem upperbound (default value is " << MAX_COST << ")" << std::endl;
    os << "   -v=[integer] : verbosity level" << std::endl;
    os << "   -s : shows each solution found" << std::endl;
    os << "   -w=[mode] : writes last solution found" << std::endl;
    os << "               mode=0: saves pedigree with erroneous genotypings removed" << std::endl;
    os << "               mode=1: saves pedigree with erroneous genotypings corrected" << std::endl;
    os << "               mode=2: saves pedigree with erroneous genotypings corrected and missing genotypes of informative individuals inferred" << std::endl;
    os << "   --save=[filename] : saves pedigree in filename (or \"pedigree_corrected.pre\" if no parameter is given)" << std::endl;
    os << "   -g : sorts pedigree by increasing generation number and if equal by increasing individual number" << std::endl;
    os << "   -u=[integer] : adds a penalty weight (must use option y also) on genotyped individuals depending on the number of their genotyped children in order to penalize genotyping removals if the number of genotyped children is strictly greater than a given threshold" << std::endl;
    os << "   -bayes : pedigree solved by Bayesian MPE . the following option can be tune" << std::endl;
    // The rate is read from Corvane::errorg when the function runs, so a value assigned earlier in
    // the run is what gets shown as the default.
    os << "               -genoError [real]<=> genotyping Error Rate is a prior uniform probability of genotyping errors (default value is " << Corvane::errorg << ")" << std::endl;
    os << "               -precision [int]<=> probability Precision is a conversion factor (a power of ten) for representing fixed point numbers (default value is " << Corvane::resolution << ")" << std::endl;
    os << "         the command line possibly followed by three exclusive options:" << std::endl;
    os << "           -pequal\t  : uniform allele probability distribution (default mode) " << std::endl;
    os << "           -probd    : allele probability distribution read from pedigree data" << std::endl;
    os << "           -problist [nbre of prob] p1 p2 p3... : allele probability distribution given explicitely in the command line" << std::endl;
    os << std::endl;
}
