#ifndef VERIFICATION_CANDIDATE_LIST_H
#define VERIFICATION_CANDIDATE_LIST_H

// The candidates of a query that pass both filters, in ascending graph id,
// each with its matrix: what the second filter fills and the verification
// reads.

#include "TesseraLibrary/matrix_list.h"

typedef TesseraLibrary::matrix_list candidate_list;

#endif
