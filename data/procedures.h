// The program's procedure table: every procedure of the system, by the name
// the design gives it. Folders call one another only through this header.
#pragma once

// shell/
void G_OPENFILES();
void MENU();

// tables/ : browse tables and lookups
void TBLAGENCY();
void TBLBRANCH();
void TBLLOCATION();
void TBLSTAFF();
void TBLCONTACT();
void TBLNOTIFY();
void ENQAGENCY();
void ENQLOCATION();
void ENQBRANCH();
void ENQSTAFF();

// forms/ : update forms
void UPDAGENCY();
void UPDLOCATION();
void UPDBRANCH();
void UPDSTAFF();
void UPDCONTACT();
void INITCONTACT();

// integrity/ : delete checks and the warning window
void CHKAGENCY();
void CHKBRANCH();
void CHKSTAFF();
void CHKLOCATION();
void SHOWINTERROR();

// reports/
void MNUREPORTS();
void RPTAGENCY();
void RPTCURRENT();
void RPTCNTCTDATE();
void UPDFROM();
// RPTCNTCTDATE without its prompt, from FROMDATE as set (the web view).
void print_contacts_since();
