// The ledger's worker: the book of cost-basis ledgers, served to the page
// that started it (see ledgerBookEnd).
import { serveLedger } from './ledgerBookEnd';
import type { LedgerPort } from './ledgerMessages';

serveLedger(self as unknown as LedgerPort);
