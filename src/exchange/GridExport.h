#pragma once

class DataGrid;
class Spreadsheet;

// Copies what the grid shows into a new workbook of the spreadsheet program, after asking
// the user: one sheet column per visible grid column (hidden ones leave no gap), a title row,
// then one row per record of the grid's data set holding the texts the grid displays. A
// record whose cells cannot be written is reported by its first field and skipped. The data
// set is left on its first record.
//
// A visible column that shows no field gets the width of a field of no particular type
// (10 characters).
void ExportGridToExcel(DataGrid& grid, Spreadsheet& automation);
// The same with the program's spreadsheet implementation (defaultSpreadsheet()).
void ExportGridToExcel(DataGrid& grid);
