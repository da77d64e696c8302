// Creation of the application objects that read their own problem files.
#ifndef CVN_APPLICATIONS_H
#define CVN_APPLICATIONS_H

// Make Corvane::pedigree (a ".pre" file alone) or Corvane::haplotype (a
// ".pre" file with its ".map" file) in their initial state. Return false,
// after a one-line error on standard error, when the object cannot be made;
// the front end then ends the run with status 1.
bool createPedigreeApplication();
bool createHaplotypeApplication();

#endif
