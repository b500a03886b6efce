// Runs one job of the DuckDB benchmark in DuckDB, in this process:
//
//   node duckdb_job.mjs read|sort THREADS INPUT.csv OUTPUT.json
//
// read: the CSV to a JSON file of rows; sort: the same rows ordered by
// columns 3 and 0. Every column is read as text, with the CSV's own rules
// given (no header, comma, double quote as quote and escape) rather than
// sniffed, and written as newline-delimited JSON objects.
import { DuckDBInstance } from '@duckdb/node-api';

const [job, threads, input, output] = process.argv.slice(2);
if (!['read', 'sort'].includes(job) || !(Number(threads) >= 1) || !input || !output) {
  console.error('usage: node duckdb_job.mjs read|sort THREADS INPUT.csv OUTPUT.json');
  process.exit(2);
}

const quote = (text) => `'${text.replaceAll("'", "''")}'`;
const columns = Array.from({ length: 8 }, (_, i) => `'c${i}': 'VARCHAR'`).join(', ');
const source = `read_csv(${quote(input)}, header = false, auto_detect = false, delim = ',', quote = '"', ` +
  `escape = '"', columns = {${columns}})`;
const query = job === 'read' ? `SELECT * FROM ${source}` : `SELECT * FROM ${source} ORDER BY c3, c0`;

const instance = await DuckDBInstance.create(':memory:', { threads: String(threads) });
const connection = await instance.connect();
await connection.run(`COPY (${query}) TO ${quote(output)} (FORMAT JSON)`);
