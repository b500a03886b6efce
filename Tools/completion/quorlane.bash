# Bash completion for quorlane: options, selectors with their colons, and
# file names after @ and %.
_quorlane() {
  COMPREPLY=()
  # Bash splits COMP_WORDS at the colons of a selector (COMP_WORDBREAKS), so
  # the words are taken from the line as typed, split at white space only.
  local line=${COMP_LINE:0:COMP_POINT}
  local -a words=()
  read -r -a words <<<"$line"
  local cur=""
  if [[ $line != *[[:space:]] && ${#words[@]} -gt 0 ]]; then
    cur=${words[-1]}
    unset 'words[-1]'
  fi
  local host=${words[0]:-quorlane}
  local i selector=""
  for ((i = 1; i < ${#words[@]}; i++)); do
    if [[ ${words[i]} != -* ]]; then
      selector=${words[i]}
      break
    fi
  done
  local -a candidates=()
  if [[ -z $selector || ($selector == help && $i -eq $((${#words[@]} - 1))) ]]; then
    if [[ -z $selector && $cur == -* ]]; then
      candidates=(--help --version --list --batch --exit-status --raw --pretty --reference=markdown --reference=man)
    else
      mapfile -t candidates < <("$host" --list 2>/dev/null | cut -d' ' -f1)
      [[ -z $selector ]] && candidates+=(help)
    fi
  else
    case $cur in
      @* | %*) mapfile -t candidates < <(compgen -f -- "${cur:1}" | sed "s|^|${cur:0:1}|") ;;
    esac
  fi
  # Bash replaces only the part of the word after its last break character
  # (by default ':', '@' and '=' are among them): each reply leaves out what
  # comes before.
  local k prefix=""
  for ((k = ${#cur} - 1; k >= 0; k--)); do
    if [[ $COMP_WORDBREAKS == *"${cur:k:1}"* ]]; then
      prefix=${cur:0:k+1}
      break
    fi
  done
  local c
  for c in "${candidates[@]}"; do
    [[ $c == "$cur"* ]] && COMPREPLY+=("${c#"$prefix"}")
  done
  # A selector is followed by its arguments, but "fordIn:" may still become
  # "fordIn:options:": no space after a selector.
  if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *: ]]; then
    compopt -o nospace 2>/dev/null
  fi
  return 0
}
complete -F _quorlane quorlane
